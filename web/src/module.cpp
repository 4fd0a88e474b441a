// The WebAssembly module under the npm package: a thin layer over the machine context. The
// package's JavaScript writes a call's values into the PC's input buffer in a compact binary
// form, the values are checked and laid out as every front end's are (ValueCheck, ArgLayout),
// the routine or builtin runs under a claim of the machine, and the result comes back in the
// PC's output buffer in the same form. Scripts run as `boxkit run` runs them, with the same JSON
// report; SLEEP, INKEY and the busy-waits reach the page through its hooks.
//
// The binary form of a value, little-endian: a tag byte, then by tag NIL (0) nothing,
// CHARACTER (1) a u32 length and the bytes, INTEGER (2) an i32, DOUBLE (3) an f64, LOGICAL (4) a
// byte, DATE (5) three i32 (year, month, day), ARRAY (6) a u32 count and the elements, OTHER (7)
// nothing. An argument's tag has bit 80h set when it is passed by reference.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <boxkit/context/machine.hpp>
#include <boxkit/context/values.hpp>
#include <boxkit/io/sink.hpp>
#include <boxkit/render/cell.hpp>
#include <boxkit/pc/cp437.hpp>
#include <boxkit/render/font.hpp>
#include <boxkit/render/html.hpp>
#include <boxkit/render/palette.hpp>
#include <boxkit/render/raster.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/script.hpp>

namespace boxkit::web {
namespace {

enum Tag : uint8_t { Nil, Character, Integer, Double, Logical, Date, Array, Other };
constexpr uint8_t byRefBit = 0x80;

// The page's hooks, by the PC's id: 0 goes on, 1 stops the run (the hook threw, or INKEY has no
// key yet and the page wants the run to stop there).
EM_JS(int, jsWait, (int id, int kind, uint32_t turns), { return Module.boxkitHook(id, 0, kind, turns); });
EM_JS(int, jsSleep, (int id, double ms), { return Module.boxkitHook(id, 1, ms, 0); });
EM_JS(int, jsKey, (int id), { return Module.boxkitHook(id, 2, 0, 0); });

// Thrown through the interpreter when a hook asks the run to stop.
struct Stopped {};

constexpr uint32_t hookWait = 1, hookSleep = 2, hookKey = 4;

struct WebPc {
    int id = 0;
    std::unique_ptr<Machine> machine;
    std::vector<uint8_t> in;   // what the package writes: a call's values, a script
    std::vector<uint8_t> out;  // what it reads back: a result, a report, a rendering, a message
    std::vector<uint8_t> extra;  // a run's printed values
    ValueCheck check;
    ArgLayout layout;
    uint32_t hooks = 0;
    bool stopping = false;  // a hook asked to stop where it could not (inside a routine)
    bool running = false;   // a script runs
};

void setOut(WebPc& pc, std::string_view text) { pc.out.assign(text.begin(), text.end()); }

// Reads the binary form; every read is bounded by the buffer.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    bool u8(uint8_t& v) {
        if (end_ - p_ < 1) return false;
        v = *p_++;
        return true;
    }
    template <typename T>
    bool scalar(T& v) {
        if (static_cast<size_t>(end_ - p_) < sizeof v) return false;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return true;
    }
    const uint8_t* take(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) return nullptr;
        const uint8_t* at = p_;
        p_ += n;
        return at;
    }
    const uint8_t* position() const { return p_; }
    void seek(const uint8_t* at) { p_ = at; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// First pass: the limits, as the walk meets each value.
bool measure(Reader& r, ValueCheck& check, int depth, uint8_t tag, const char*& malformed) {
    switch (tag & ~byRefBit) {
        case Nil:
        case Other: return true;
        case Integer: {
            int32_t v;
            return r.scalar(v) || (malformed = "integer", false);
        }
        case Double: {
            double v;
            return r.scalar(v) || (malformed = "double", false);
        }
        case Logical: {
            uint8_t v;
            return r.u8(v) || (malformed = "logical", false);
        }
        case Date: {
            int32_t y, m, d;
            if (!r.scalar(y) || !r.scalar(m) || !r.scalar(d)) return malformed = "date", false;
            return check.date(y, m, d);
        }
        case Character: {
            // The length is checked before the bytes are looked for: the page sends a string
            // past a limit without its bytes, so that a refused call copies none of them.
            uint32_t n;
            if (!r.scalar(n)) return malformed = "string", false;
            if (!check.string(n)) return false;
            return r.take(n) != nullptr || (malformed = "string", false);
        }
        case Array: {
            uint32_t n;
            if (!r.scalar(n)) return malformed = "array", false;
            if (!check.array(n, depth)) return false;
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t t;
                if (!r.u8(t)) return malformed = "array element", false;
                check.enter(k + 1);
                if (!measure(r, check, depth + 1, t, malformed)) return false;
                check.leave();
            }
            return true;
        }
        default: return check.unknownType(tag & ~byRefBit);
    }
}

// Second pass: the views, in storage the first pass sized. The first pass read the same bytes,
// so no read fails here; the values start at zero all the same.
void fill(Reader& r, ArgLayout& layout, uint8_t tag, Arg& a) {
    a = Arg();
    switch (tag & ~byRefBit) {
        case Character: {
            uint32_t n = 0;
            r.scalar(n);
            a.type = CHARACTER;
            a.len = static_cast<uint16_t>(n);
            a.bytes = layout.copy(r.take(n), n);
            break;
        }
        case Integer:
            a.type = NUMERIC;
            r.scalar(a.i);
            break;
        case Double:
            a.type = NUMERIC;
            a.flags = Arg::isDouble;
            r.scalar(a.d);
            break;
        case Logical: {
            uint8_t v = 0;
            r.u8(v);
            a.type = LOGICAL;
            a.i = v != 0 ? 1 : 0;
            break;
        }
        case Date: {
            int32_t y = 0, m = 0, d = 0;
            r.scalar(y), r.scalar(m), r.scalar(d);
            a.type = DATE;
            a.i = packDate(y, m, d);
            break;
        }
        case Array: {
            uint32_t n = 0;
            r.scalar(n);
            Arg* elems = layout.elements(n);
            a.type = ARRAY;
            a.len = static_cast<uint16_t>(n);
            a.elems = elems;
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t t = 0;
                r.u8(t);
                fill(r, layout, t, elems[k]);
            }
            break;
        }
        default: break;  // NIL, and OTHER, which the routines read as NIL
    }
}

template <typename T>
void put(std::vector<uint8_t>& o, T v) {
    const size_t at = o.size();
    o.resize(at + sizeof v);
    std::memcpy(o.data() + at, &v, sizeof v);
}

void putBytes(std::vector<uint8_t>& o, const void* bytes, size_t n) {
    put(o, static_cast<uint8_t>(Character));
    put(o, static_cast<uint32_t>(n));
    o.insert(o.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
}

void putValue(std::vector<uint8_t>& o, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Character: putBytes(o, v.bytes().data(), v.bytes().size()); break;
        case Value::Kind::Numeric:
            if (v.isDouble()) {
                put(o, static_cast<uint8_t>(Double));
                put(o, v.asDouble());
            } else {
                put(o, static_cast<uint8_t>(Integer));
                put(o, v.asInt());
            }
            break;
        case Value::Kind::Logical:
            put(o, static_cast<uint8_t>(Logical));
            put(o, static_cast<uint8_t>(v.asLogical() ? 1 : 0));
            break;
        case Value::Kind::Date:
            put(o, static_cast<uint8_t>(Date));
            put(o, static_cast<int32_t>(v.year()));
            put(o, static_cast<int32_t>(v.month()));
            put(o, static_cast<int32_t>(v.day()));
            break;
        case Value::Kind::Array:
            put(o, static_cast<uint8_t>(Array));
            put(o, static_cast<uint32_t>(v.elements().size()));
            for (const Value& e : v.elements()) putValue(o, e);
            break;
        case Value::Kind::Block: put(o, static_cast<uint8_t>(Other)); break;
        default: put(o, static_cast<uint8_t>(Nil)); break;
    }
}

// A routine's result, sized once: the output buffer keeps its storage from call to call.
void putResult(std::vector<uint8_t>& o, const FixedResult& r) {
    switch (r.kind()) {
        case FixedResult::Kind::Integer: {
            const int32_t v = r.scalar();
            o.resize(5);
            o[0] = Integer;
            std::memcpy(o.data() + 1, &v, sizeof v);
            break;
        }
        case FixedResult::Kind::Logical:
            o.resize(2);
            o[0] = Logical;
            o[1] = static_cast<uint8_t>(r.scalar());
            break;
        case FixedResult::Kind::Character: putBytes(o, r.bytes(), r.length()); break;
        default:
            o.resize(1);
            o[0] = Nil;
            break;
    }
}

// The status of an exception, its message in the output buffer.
int failed(WebPc& pc) {
    const Failure f = currentFailure();
    setOut(pc, f.message);
    return static_cast<int>(f.status);
}

// What the page reads of a PC, into the output buffer: 0, or the status of a failure (out of
// memory) with its message there instead.
template <class Body>
int reading(WebPc& pc, Body&& body) {
    try {
        body();
        return 0;
    } catch (...) {
        return failed(pc);
    }
}

// The page's own watch over a run: a busy-wait whose hook asked to stop stops it before the next
// statement (a routine cannot be stopped inside).
class StopWatch final : public script::Observer {
public:
    explicit StopWatch(WebPc& pc) : pc_(pc) {}
    void statementStarted(const script::Statement&) override {
        if (pc_.stopping) throw Stopped{};
    }
    bool seesArguments() const override { return false; }

private:
    WebPc& pc_;
};

// A call refused by its values: the status and message, as the C interface gives them.
int refused(WebPc& pc, const Callee& callee, const char* malformed) {
    if (malformed != nullptr) {
        setOut(pc, std::string(callee.name) + ": a malformed " + malformed + " in the encoded values");
        return static_cast<int>(Status::BadValue);
    }
    setOut(pc, std::string(callee.name) + ": " + pc.check.message());
    return static_cast<int>(pc.check.status());
}

int callBuiltin(WebPc& pc, const Machine::Claim& claim, const Callee& callee, const Arg* views, uint32_t nargs) {
    std::vector<Value> values;
    values.reserve(nargs);
    for (uint32_t k = 0; k < nargs; ++k) values.push_back(Value::of(views[k]));
    putValue(pc.out, pc.machine->invokeBuiltin(claim, *callee.builtin, values));
    pc.stopping = false;
    return 0;
}

// A call's body under its claim. It holds no object to destroy, so that the calls it makes are
// plain calls (emscripten routes a call that an exception may leave through JavaScript when the
// caller has something to clean up), and is never inlined into bk_call's try block; an
// exception leaves it for bk_call to report.
__attribute__((noinline)) int callWith(WebPc& pc, const Machine::Claim& claim, const Callee& callee, uint32_t nargs, uint32_t len) {
    ValueCheck& check = pc.check;
    const char* malformed = nullptr;
    Reader r(pc.in.data(), len);
    bool ok = check.start(nargs);
    for (uint32_t k = 0; ok && k < nargs; ++k) {
        uint8_t tag;
        if (!r.u8(tag)) {
            malformed = "argument";
            ok = false;
            break;
        }
        check.enter(k + 1);
        ok = measure(r, check, 1, tag, malformed);
        if (ok) check.leave();
    }
    if (!ok) return refused(pc, callee, malformed);
    pc.layout.reset(nargs, check.values(), check.bytes());
    r.seek(pc.in.data());
    Arg* views = pc.layout.args();
    for (uint32_t k = 0; k < nargs; ++k) {
        uint8_t tag = 0;
        r.u8(tag);
        fill(r, pc.layout, tag, views[k]);
        if ((tag & byRefBit) != 0) views[k].flags |= BYREF;
    }
    pc.out.clear();
    if (callee.routine == nullptr) return callBuiltin(pc, claim, callee, views, nargs);
    pc.machine->invoke(claim, callee.routine, callee.name, views, static_cast<uint16_t>(nargs));
    putResult(pc.out, pc.machine->result());
    pc.stopping = false;
    return 0;
}

}  // namespace
}  // namespace boxkit::web

using namespace boxkit;
using namespace boxkit::web;

extern "C" {

// Every routine, then every builtin: their names, NUL-separated, and how many are routines.
EMSCRIPTEN_KEEPALIVE const char* bk_callees() {
    static const std::string names = [] {
        std::string s;
        for (const Callee& c : callees()) (s += c.name) += '\0';
        return s;
    }();
    return names.data();
}
EMSCRIPTEN_KEEPALIVE int bk_callee_count() { return static_cast<int>(callees().size()); }
EMSCRIPTEN_KEEPALIVE int bk_routine_count() {
    int n = 0;
    for (const Callee& c : callees()) n += c.routine != nullptr ? 1 : 0;
    return n;
}

// The 256 glyphs of code page 437 as UTF-8, each followed by a NUL.
EMSCRIPTEN_KEEPALIVE const char* bk_cp437() {
    static const std::string table = [] {
        std::string s;
        for (int b = 0; b < 256; ++b) (s += glyphOf(static_cast<uint8_t>(b))) += '\0';
        return s;
    }();
    return table.data();
}

// The byte whose glyph code point cp is (a space 20h); -1 for none.
EMSCRIPTEN_KEEPALIVE int bk_cp437_byte(uint32_t cp) { return byteOf(cp); }

// The VGA palette, 16 colours of three bytes.
EMSCRIPTEN_KEEPALIVE const uint8_t* bk_palette() {
    static const std::array<uint8_t, 48> rgb = [] {
        std::array<uint8_t, 48> a{};
        for (size_t k = 0; k < 16; ++k) {
            a[3 * k] = vgaPalette[k].r;
            a[3 * k + 1] = vgaPalette[k].g;
            a[3 * k + 2] = vgaPalette[k].b;
        }
        return a;
    }();
    return rgb.data();
}

// A PC on the simulated machine, as the page describes it: video mode mode and keyboard byte
// kbflags at start, the printers' status bytes (count of them at printers), an in-memory
// directory tree of folders (NUL-separated, count of them), and the screen that the start mode's
// segment starts with (4000 bytes; none: blank). Null when the description cannot be; the
// message is bk_error's.
static std::string lastError;
static int lastErrorStatus = 0;
EMSCRIPTEN_KEEPALIVE const char* bk_error() { return lastError.c_str(); }
EMSCRIPTEN_KEEPALIVE int bk_error_status() { return lastErrorStatus; }

EMSCRIPTEN_KEEPALIVE WebPc* bk_pc_new(int id, int mode, int kbflags, const uint8_t* printers, int printerCount,
                                      const char* folders, int folderCount, const uint8_t* screen, int screenLen) {
    try {
        MachineConfig config;
        config.mode = static_cast<uint8_t>(mode);
        config.kbflags = static_cast<uint8_t>(kbflags);
        config.screen.assign(reinterpret_cast<const char*>(screen), static_cast<size_t>(screenLen));
        config.simulatedPrinters.assign(printers, printers + printerCount);
        for (int k = 0; k < folderCount; ++k) {
            config.folders.emplace_back(folders);
            folders += config.folders.back().size() + 1;
        }
        auto pc = std::make_unique<WebPc>();
        pc->id = id;
        pc->machine = Machine::build(config);
        WebPc* raw = pc.get();
        pc->machine->setWaitHandler([raw](WaitKind kind, uint32_t turns) {
            if ((raw->hooks & hookWait) != 0 && jsWait(raw->id, static_cast<int>(kind), turns) != 0) raw->stopping = true;
        });
        // In a run a hook that says stop stops it; a call of SLEEP or INKEY just returns.
        pc->machine->setSleepHandler([raw](uint64_t ms) {
            if ((raw->hooks & hookSleep) != 0 && jsSleep(raw->id, static_cast<double>(ms)) != 0 && raw->running)
                throw Stopped{};
        });
        pc->machine->setKeyHandler([raw]() {
            if ((raw->hooks & hookKey) == 0) return 0;
            const int key = jsKey(raw->id);
            if (key < 0 && raw->running) throw Stopped{};
            return key < 0 ? 0 : key;
        });
        return pc.release();
    } catch (...) {
        const Failure f = currentFailure();
        lastErrorStatus = static_cast<int>(f.status);
        try {
            lastError = f.message;
        } catch (...) {
            lastError.clear();
        }
        return nullptr;
    }
}

EMSCRIPTEN_KEEPALIVE void bk_pc_free(WebPc* pc) { delete pc; }

// Which hooks the page has: 1 busy-waits, 2 SLEEP, 4 INKEY.
EMSCRIPTEN_KEEPALIVE void bk_hooks(WebPc* pc, uint32_t mask) { pc->hooks = mask; }

// Room for n bytes of input; where to write them. Null when the module's memory cannot hold them.
EMSCRIPTEN_KEEPALIVE uint8_t* bk_in(WebPc* pc, uint32_t n) {
    try {
        // Never empty: an empty vector's data() may be null, which means no room.
        if (pc->in.size() < n || pc->in.empty()) pc->in.resize(n != 0 ? n : 1);
    } catch (...) {
        return nullptr;
    }
    return pc->in.data();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* bk_out(WebPc* pc) { return pc->out.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t bk_out_len(WebPc* pc) { return static_cast<uint32_t>(pc->out.size()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* bk_extra(WebPc* pc) { return pc->extra.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t bk_extra_len(WebPc* pc) { return static_cast<uint32_t>(pc->extra.size()); }

// The number of the callee named by the len bytes in the input buffer, its ASCII letters in any
// case; -1 for none.
EMSCRIPTEN_KEEPALIVE int bk_find(WebPc* pc, uint32_t len) {
    const Callee* c = findCallee(std::string_view(reinterpret_cast<const char*>(pc->in.data()), len));
    return c != nullptr ? static_cast<int>(c - callees().data()) : -1;
}

// Calls callee number index on nargs arguments of len bytes in the input buffer. 0 and the
// result in the output buffer, or a status and its message there.
EMSCRIPTEN_KEEPALIVE int bk_call(WebPc* pc, int index, uint32_t nargs, uint32_t len) {
    const auto all = callees();
    if (index < 0 || static_cast<size_t>(index) >= all.size()) {
        setOut(*pc, "no callee number " + std::to_string(index));
        return static_cast<int>(Status::UnknownName);
    }
    const Callee& callee = all[static_cast<size_t>(index)];
    try {
        Machine::Claim claim(*pc->machine, callee.name.data());
        return callWith(*pc, claim, callee, nargs, len);
    } catch (...) {
        return failed(*pc);
    }
}

// Runs the script of len bytes in the input buffer (file names it in messages) as `boxkit run
// --format json` does, with the trace when trace is nonzero. 0 and the report in the output
// buffer, the printed values' text in the extra one; 1 when a hook stopped the run (the screen
// is as the run left it); else a status and its message ("FILE:LINE:COLUMN: message").
EMSCRIPTEN_KEEPALIVE int bk_run(WebPc* pc, uint32_t len, const char* file, int trace) {
    try {
        Machine::Claim claim(*pc->machine, "run");
        pc->out.clear();
        pc->extra.clear();
        pc->stopping = false;
        StringSink results, printed, events;
        StopWatch watch(*pc);
        ScriptRun run;
        run.file = file;
        run.results = &results;
        if (trace != 0) run.trace = &events;
        run.printed = &printed;
        run.watcher = &watch;
        bool stopped = false;
        pc->running = true;
        struct Running {
            bool& flag;
            ~Running() { flag = false; }
        } running{pc->running};
        try {
            pc->machine->run(claim, std::string_view(reinterpret_cast<const char*>(pc->in.data()), len), run);
        } catch (const Stopped&) {
            stopped = true;
        }
        const std::string_view text = printed.text();
        pc->extra.assign(text.begin(), text.end());
        if (stopped) return 1;
        StringSink report;
        pc->machine->writeReport(report, run);
        setOut(*pc, report.text());
        return 0;
    } catch (const Stopped&) {
        setOut(*pc, "stopped");
        return 1;
    } catch (...) {
        return failed(*pc);
    }
}

// The screen the PC shows (the segment its mode selects), 4000 bytes in the output buffer.
EMSCRIPTEN_KEEPALIVE int bk_screen(WebPc* pc) {
    return reading(*pc, [pc] {
        const Snapshot s = Snapshot::of(pc->machine->sim());
        pc->out.assign(s.bytes.begin(), s.bytes.end());
    });
}
// Writes bytes from the input buffer into the shown segment from offset on; nothing recorded.
EMSCRIPTEN_KEEPALIVE int bk_write_screen(WebPc* pc, uint32_t offset, uint32_t len) {
    if (offset > screenBytes || len > screenBytes - offset) return static_cast<int>(Status::BadArgument);
    if (pc->running) return static_cast<int>(Status::Busy);
    SimPc& s = pc->machine->sim();
    const Segment seg = s.mode() == 7 ? Segment::B000 : Segment::B800;
    std::memcpy(s.videoMemory(seg) + offset, pc->in.data(), len);
    return 0;
}
EMSCRIPTEN_KEEPALIVE int bk_mode(WebPc* pc) { return pc->machine->sim().mode(); }
EMSCRIPTEN_KEEPALIVE void bk_set_mode(WebPc* pc, int mode) { pc->machine->sim().setMode(static_cast<uint8_t>(mode)); }
EMSCRIPTEN_KEEPALIVE int bk_kbflags(WebPc* pc) { return pc->machine->keyboardFlags(); }
EMSCRIPTEN_KEEPALIVE void bk_set_kbflags(WebPc* pc, int flags) {
    pc->machine->setKeyboardFlags(static_cast<uint8_t>(flags));
}
EMSCRIPTEN_KEEPALIVE int bk_cwd(WebPc* pc) {
    return reading(*pc, [pc] { setOut(*pc, pc->machine->currentDirectory()); });
}

// The screen as text (charset 0 UTF-8, 1 ASCII) or as an HTML page (bit7 0 blink, 1 bright).
EMSCRIPTEN_KEEPALIVE int bk_text(WebPc* pc, int charset) {
    return reading(*pc, [pc, charset] {
        const Snapshot s = Snapshot::of(pc->machine->sim());
        setOut(*pc, screenText(s.bytes.data(), charset == 1 ? Charset::Ascii : Charset::Utf8));
    });
}
EMSCRIPTEN_KEEPALIVE int bk_html(WebPc* pc, int bit7) {
    return reading(*pc, [pc, bit7] {
        HtmlOptions options;
        options.bit7 = bit7 == 1 ? Bit7::BrightBackground : Bit7::Blink;
        setOut(*pc, htmlPage(Snapshot::of(pc->machine->sim()), options));
    });
}
// The screen as 720 x 400 VGA palette indexes, as the PNG renderer draws it, with the built-in
// glyphs; blinking text in its hidden phase when hidden is nonzero.
EMSCRIPTEN_KEEPALIVE int bk_raster(WebPc* pc, int bit7, int hidden) {
    return reading(*pc, [pc, bit7, hidden] {
        RasterOptions options;
        options.bit7 = bit7 == 1 ? Bit7::BrightBackground : Bit7::Blink;
        options.blinkHidden = hidden != 0;
        const IndexedImage image = rasterize(Snapshot::of(pc->machine->sim()), builtInFont(), options);
        pc->out.assign(image.pixels.begin(), image.pixels.end());
    });
}

}  // extern "C"
