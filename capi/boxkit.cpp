// The C interface over the runtime, the simulated and host PCs and the renderers. Every entry
// point catches what the C++ below it may throw and turns it into a status and a message.
#include "capi/boxkit.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "capi/decode.hpp"
#include <boxkit/io/output.hpp>
#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/host/cupsprinters.hpp>
#include <boxkit/pc/host/dosdrives.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/host/lpprinters.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/ansi.hpp>
#include <boxkit/render/font.hpp>
#include <boxkit/render/png.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/script/script.hpp>

#ifndef BOXKIT_VERSION
#define BOXKIT_VERSION "0.0.0"
#endif

namespace {

using namespace boxkit;

thread_local std::string lastError;

int fail(int status, std::string message) noexcept {
    try {
        lastError = std::move(message);
    } catch (...) {
        lastError.clear();  // keeps its storage; cannot throw
    }
    return status;
}

// Runs body, turning whatever it throws into a status.
template <class Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(BOXKIT_ERR_NO_MEMORY, "out of memory");
    } catch (const RenderError& e) {
        return fail(BOXKIT_ERR_IO, e.what());
    } catch (const OutputError& e) {
        return fail(BOXKIT_ERR_IO, e.what());
    } catch (const std::system_error& e) {
        return fail(BOXKIT_ERR_IO, e.what());
    } catch (const std::exception& e) {
        return fail(BOXKIT_ERR_INTERNAL, e.what());
    } catch (...) {
        return fail(BOXKIT_ERR_INTERNAL, "unknown failure");
    }
}

int nullArgument(const char* function, const char* what) noexcept {
    try {
        return fail(BOXKIT_ERR_NULL, std::string(function) + ": " + what + " is null");
    } catch (...) {
        return fail(BOXKIT_ERR_NULL, {});
    }
}

int busy(const char* function) noexcept {
    try {
        return fail(BOXKIT_ERR_BUSY, std::string(function) + ": not from inside a call (one of the PC's callbacks)");
    } catch (...) {
        return fail(BOXKIT_ERR_BUSY, {});
    }
}

// A result kept in the PC: a routine sets it as often as it likes, and only the last counts.
// The buffer holds the longest string a routine can hand back, so setting one never allocates.
class CResult final : public CallResult {
public:
    CResult() : bytes_(size_t{BOXKIT_MAX_STRING} + 1) {}
    void reset() noexcept { kind_ = BOXKIT_NIL; }
    void retInt(int16_t v) noexcept override {
        kind_ = BOXKIT_INTEGER;
        scalar_ = v;
    }
    void retLogical(int16_t f) noexcept override {
        kind_ = BOXKIT_LOGICAL;
        scalar_ = f != 0 ? 1 : 0;
    }
    void retStr(const uint8_t* bytes, uint16_t len) noexcept override {
        kind_ = BOXKIT_CHARACTER;
        if (len != 0) std::memcpy(bytes_.data(), bytes, len);
        bytes_[len] = '\0';
        len_ = len;
    }
    boxkit_value value() const noexcept {
        switch (kind_) {
            case BOXKIT_INTEGER: return boxkit_int(scalar_);
            case BOXKIT_LOGICAL: return boxkit_logical(scalar_);
            case BOXKIT_CHARACTER: return boxkit_bytes(bytes_.data(), len_);
            default: return boxkit_nil();
        }
    }

private:
    int32_t kind_ = BOXKIT_NIL;
    int16_t scalar_ = 0;
    std::vector<char> bytes_;
    uint16_t len_ = 0;
};

// Hands the routines' operations to the embedder's callback as events.
class CRecorder final : public Recorder {
public:
    boxkit_event_fn fn = nullptr;
    void* user = nullptr;

    void vidmode() noexcept override { send(event(BOXKIT_EV_VIDMODE)); }
    void cell(Segment seg, uint16_t i, uint8_t ch, uint8_t attr) noexcept override {
        boxkit_event e = store(BOXKIT_EV_CELL, seg, i);
        e.ch = ch;
        e.attr = attr;
        send(e);
    }
    void attr(Segment seg, uint16_t i, uint8_t attr) noexcept override {
        boxkit_event e = store(BOXKIT_EV_ATTR, seg, i);
        e.attr = attr;
        send(e);
    }
    void chr(Segment seg, uint16_t i, uint8_t ch) noexcept override {
        boxkit_event e = store(BOXKIT_EV_CHAR, seg, i);
        e.ch = ch;
        send(e);
    }
    void wait(WaitKind kind, uint32_t turns) noexcept override {
        boxkit_event e = event(BOXKIT_EV_WAIT);
        e.wait_kind = kind == WaitKind::Ring ? BOXKIT_WAIT_RING : BOXKIT_WAIT_CELL;
        e.turns = turns;
        send(e);
    }
    void equip() noexcept override { send(event(BOXKIT_EV_EQUIP)); }
    void prnstat(uint16_t n) noexcept override {
        boxkit_event e = event(BOXKIT_EV_PRNSTAT);
        e.printer = n;
        send(e);
    }
    void chdir(const uint8_t* path, uint16_t len) noexcept override {
        boxkit_event e = event(BOXKIT_EV_CHDIR);
        e.text = reinterpret_cast<const char*>(path);
        e.len = len;
        send(e);
    }
    void kbor(uint8_t bits) noexcept override {
        boxkit_event e = event(BOXKIT_EV_KBOR);
        e.bits = bits;
        send(e);
    }
    void call(std::string_view name) noexcept {
        boxkit_event e = event(BOXKIT_EV_CALL);
        e.text = name.data();
        e.len = name.size();
        send(e);
    }

private:
    static boxkit_event event(int32_t op) noexcept {
        boxkit_event e{};
        e.op = op;
        return e;
    }
    static boxkit_event store(int32_t op, Segment seg, uint16_t i) noexcept {
        boxkit_event e = event(op);
        e.segment = seg == Segment::B000 ? BOXKIT_B000 : BOXKIT_B800;
        e.index = i;
        return e;
    }
    void send(const boxkit_event& e) noexcept {
        if (fn != nullptr) fn(user, &e);
    }
};

bool segmentOf(int segment, Segment& out) noexcept {
    if (segment == BOXKIT_B000) out = Segment::B000;
    else if (segment == BOXKIT_B800) out = Segment::B800;
    else return false;
    return true;
}

// A string copied into memory the caller frees with boxkit_free.
int handOut(std::string_view bytes, char** out, size_t* len) {
    char* p = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (p == nullptr) return fail(BOXKIT_ERR_NO_MEMORY, "out of memory");
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = '\0';
    *out = p;
    if (len != nullptr) *len = bytes.size();
    return BOXKIT_OK;
}

}  // namespace

struct boxkit_pc {
    std::unique_ptr<SimPc> sim;
    std::unique_ptr<HostPc> host;
    SimPc* screen = nullptr;  // video memory, mode, recorder, pacing
    Pc* pc = nullptr;         // what the routines run on
    std::shared_ptr<DirectoryService> dir;
    capi::ArgDecoder decoder;
    CResult result;
    CRecorder recorder;
    boxkit_wait_fn waitFn = nullptr;
    void* waitUser = nullptr;
    bool busy = false;   // inside a routine, so inside one of its callbacks
    bool lastOk = false; // the last boxkit_call succeeded

    void useDirectory(std::shared_ptr<DirectoryService> d) {
        dir = std::move(d);
        screen->setDirectory(dir);
        if (host) host->setDirectory(dir);
    }
};

struct boxkit_ansi {
    AnsiRenderer renderer;
};

extern "C" {

const char* boxkit_last_error(void) { return lastError.c_str(); }

const char* boxkit_status_text(int status) {
    switch (status) {
        case BOXKIT_OK: return "ok";
        case BOXKIT_ERR_NULL: return "null pointer";
        case BOXKIT_ERR_UNKNOWN_ROUTINE: return "unknown routine";
        case BOXKIT_ERR_STRING_TOO_LONG: return "string too long";
        case BOXKIT_ERR_ARRAY_TOO_LONG: return "array too long";
        case BOXKIT_ERR_TOO_DEEP: return "arrays nested too deep";
        case BOXKIT_ERR_TOO_MANY_ARGS: return "too many arguments";
        case BOXKIT_ERR_BAD_VALUE: return "bad value";
        case BOXKIT_ERR_BAD_ARGUMENT: return "bad argument";
        case BOXKIT_ERR_BUSY: return "PC busy in a callback";
        case BOXKIT_ERR_HOST: return "refused by the host";
        case BOXKIT_ERR_IO: return "input or output failed";
        case BOXKIT_ERR_NO_MEMORY: return "out of memory";
        case BOXKIT_ERR_INTERNAL: return "internal error";
        case BOXKIT_ERR_TOO_LARGE: return "arguments too large";
        case BOXKIT_ERR_SCRIPT: return "script error";
        default: return "unknown status";
    }
}

const char* boxkit_version(void) { return BOXKIT_VERSION; }
unsigned long boxkit_version_number(void) { return BOXKIT_VERSION_NUMBER; }

int boxkit_pc_new(int machine, boxkit_pc** out) {
    return guarded([&]() -> int {
        if (out == nullptr) return nullArgument("boxkit_pc_new", "out");
        *out = nullptr;
        if (machine != BOXKIT_MACHINE_SIM && machine != BOXKIT_MACHINE_HOST)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_new: machine " + std::to_string(machine) + " is neither SIM nor HOST");
        auto p = std::make_unique<boxkit_pc>();
        if (machine == BOXKIT_MACHINE_HOST) {
            p->host = std::make_unique<HostPc>();
            HostSetup setup;  // the print system, the real lock keys, the process's directory
            configure(*p->host, setup);
            p->screen = &p->host->sim();
            p->pc = p->host.get();
            p->useDirectory(std::make_shared<HostDirectory>());
        } else {
            p->sim = std::make_unique<SimPc>();
            p->screen = p->sim.get();
            p->pc = p->sim.get();
            p->useDirectory(std::make_shared<MemoryDirectory>());
        }
        *out = p.release();
        return BOXKIT_OK;
    });
}

void boxkit_pc_free(boxkit_pc* pc) { delete pc; }

int boxkit_pc_set_mode(boxkit_pc* pc, uint8_t mode) {
    if (pc == nullptr) return nullArgument("boxkit_pc_set_mode", "pc");
    pc->screen->setMode(mode);
    return BOXKIT_OK;
}

int boxkit_pc_mode(const boxkit_pc* pc, uint8_t* mode) {
    if (pc == nullptr) return nullArgument("boxkit_pc_mode", "pc");
    if (mode == nullptr) return nullArgument("boxkit_pc_mode", "mode");
    *mode = pc->screen->mode();
    return BOXKIT_OK;
}

int boxkit_pc_set_kbflags(boxkit_pc* pc, uint8_t flags) {
    if (pc == nullptr) return nullArgument("boxkit_pc_set_kbflags", "pc");
    pc->screen->keyboardFlags().store(flags);
    return BOXKIT_OK;
}

int boxkit_pc_kbflags(const boxkit_pc* pc, uint8_t* flags) {
    if (pc == nullptr) return nullArgument("boxkit_pc_kbflags", "pc");
    if (flags == nullptr) return nullArgument("boxkit_pc_kbflags", "flags");
    uint8_t byte = pc->screen->keyboardFlags().load();
    if (pc->host) {
        if (LockKeys* keys = pc->host->lockKeys()) {
            const uint8_t carried = keys->handles();
            byte = static_cast<uint8_t>((byte & ~carried) | (keys->locks() & carried));
        }
    }
    *flags = byte;
    return BOXKIT_OK;
}

int boxkit_pc_set_printers(boxkit_pc* pc, const uint8_t* statuses, size_t count) {
    return guarded([&]() -> int {
        if (pc == nullptr) return nullArgument("boxkit_pc_set_printers", "pc");
        if (pc->busy) return busy("boxkit_pc_set_printers");
        if (statuses == nullptr && count != 0) return nullArgument("boxkit_pc_set_printers", "statuses");
        if (count > 3)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_set_printers: at most 3 printers, not " + std::to_string(count));
        pc->screen->setPrinters(std::vector<uint8_t>(statuses, statuses + count));
        if (pc->host) pc->host->setPrinters(nullptr);
        return BOXKIT_OK;
    });
}

int boxkit_pc_use_host_printers(boxkit_pc* pc, int source) {
    return guarded([&]() -> int {
        if (pc == nullptr) return nullArgument("boxkit_pc_use_host_printers", "pc");
        if (pc->busy) return busy("boxkit_pc_use_host_printers");
        if (!pc->host) return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_use_host_printers: needs a HOST PC");
        if (source != BOXKIT_PRINTERS_CUPS && source != BOXKIT_PRINTERS_LP)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_use_host_printers: source " + std::to_string(source) +
                                                     " is neither CUPS nor LP");
        if (source == BOXKIT_PRINTERS_CUPS) pc->host->setPrinters(std::make_unique<CupsPrinters>());
        else pc->host->setPrinters(std::make_unique<LpPrinters>());
        return BOXKIT_OK;
    });
}

int boxkit_pc_use_memory_directory(boxkit_pc* pc, const char* const* folders, size_t count) {
    return guarded([&]() -> int {
        if (pc == nullptr) return nullArgument("boxkit_pc_use_memory_directory", "pc");
        if (pc->busy) return busy("boxkit_pc_use_memory_directory");
        if (folders == nullptr && count != 0) return nullArgument("boxkit_pc_use_memory_directory", "folders");
        for (size_t k = 0; k < count; ++k) {
            if (folders[k] == nullptr) return nullArgument("boxkit_pc_use_memory_directory", "a folder");
            if (folders[k][0] != '/')
                return fail(BOXKIT_ERR_BAD_ARGUMENT,
                            "boxkit_pc_use_memory_directory: folder '" + std::string(folders[k]) + "' is not absolute");
        }
        auto tree = std::make_shared<MemoryDirectory>();
        for (size_t k = 0; k < count; ++k) tree->add(folders[k]);
        pc->useDirectory(std::move(tree));
        return BOXKIT_OK;
    });
}

int boxkit_pc_use_host_directory(boxkit_pc* pc, const char* const* drives, size_t count) {
    if (pc == nullptr) return nullArgument("boxkit_pc_use_host_directory", "pc");
        if (pc->busy) return busy("boxkit_pc_use_host_directory");
    if (drives == nullptr && count != 0) return nullArgument("boxkit_pc_use_host_directory", "drives");
    return guarded([&]() -> int {
        std::vector<std::pair<char, std::string>> mapped;
        for (size_t k = 0; k < count; ++k) {
            if (drives[k] == nullptr) return nullArgument("boxkit_pc_use_host_directory", "a drive");
            const auto drive = parseDrive(drives[k]);
            if (!drive)
                return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_use_host_directory: a drive is a letter, '=' and a folder "
                                                     "(such as C=/srv/reports), not '" + std::string(drives[k]) + "'");
            mapped.push_back(*drive);
        }
        if (mapped.empty()) {
            pc->useDirectory(std::make_shared<HostDirectory>());
            return BOXKIT_OK;
        }
        try {
            pc->useDirectory(std::make_shared<DosDrives>(mapped));
        } catch (const std::invalid_argument& e) {
            return fail(BOXKIT_ERR_BAD_ARGUMENT, std::string("boxkit_pc_use_host_directory: ") + e.what());
        } catch (const std::system_error& e) {
            return fail(BOXKIT_ERR_HOST, std::string("boxkit_pc_use_host_directory: cannot enter ") + e.what());
        }
        return BOXKIT_OK;
    });
}

int boxkit_pc_current_directory(const boxkit_pc* pc, char** out) {
    if (out == nullptr) return nullArgument("boxkit_pc_current_directory", "out");
    *out = nullptr;
    if (pc == nullptr) return nullArgument("boxkit_pc_current_directory", "pc");
    return guarded([&]() -> int { return handOut(pc->dir->current(), out, nullptr); });
}

int boxkit_pc_video(const boxkit_pc* pc, int segment, const uint8_t** out) {
    return guarded([&]() -> int {
        if (out == nullptr) return nullArgument("boxkit_pc_video", "out");
        *out = nullptr;
        if (pc == nullptr) return nullArgument("boxkit_pc_video", "pc");
        Segment seg{};
        if (!segmentOf(segment, seg)) return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_video: no segment " + std::to_string(segment));
        *out = pc->screen->screen(seg);
        return BOXKIT_OK;
    });
}

int boxkit_pc_write_video(boxkit_pc* pc, int segment, size_t offset, const void* bytes, size_t len) {
    return guarded([&]() -> int {
        if (pc == nullptr) return nullArgument("boxkit_pc_write_video", "pc");
        if (bytes == nullptr && len != 0) return nullArgument("boxkit_pc_write_video", "bytes");
        Segment seg{};
        if (!segmentOf(segment, seg))
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_write_video: no segment " + std::to_string(segment));
        if (offset > screenBytes || len > screenBytes - offset)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_write_video: " + std::to_string(len) + " bytes at offset " +
                                                     std::to_string(offset) + " run past the screen's 4000");
        if (len != 0) std::memcpy(pc->screen->videoMemory(seg) + offset, bytes, len);
        return BOXKIT_OK;
    });
}

int boxkit_pc_clear(boxkit_pc* pc) {
    if (pc == nullptr) return nullArgument("boxkit_pc_clear", "pc");
    pc->screen->clear();
    return BOXKIT_OK;
}

size_t boxkit_routine_count(void) { return routines().size(); }

const char* boxkit_routine_name(size_t index) {
    const auto table = routines();
    return index < table.size() ? table[index].name.data() : nullptr;
}

int boxkit_call(boxkit_pc* pc, const char* name, const boxkit_arg* args, size_t nargs, boxkit_value* result) {
    return guarded([&]() -> int {
        if (result != nullptr) *result = boxkit_nil();
        if (pc == nullptr) return nullArgument("boxkit_call", "pc");
        if (pc->busy) return fail(BOXKIT_ERR_BUSY, "boxkit_call: the PC is inside a call (from one of its callbacks)");
        pc->lastOk = false;
        if (name == nullptr) return nullArgument("boxkit_call", "name");
        const Routine routine = findRoutine(name);
        if (routine == nullptr) return fail(BOXKIT_ERR_UNKNOWN_ROUTINE, "unknown routine '" + std::string(name) + "'");
        std::string message;
        const int status = pc->decoder.decode(args, nargs, message);
        if (status != BOXKIT_OK) return fail(status, std::string(name) + ": " + message);
        pc->result.reset();
        pc->busy = true;  // from here on the callbacks may run
        if (pc->recorder.fn != nullptr) {
            for (const RoutineEntry& e : routines())
                if (e.routine == routine) pc->recorder.call(e.name);
        }
        routine(ArgList(pc->decoder.views(), pc->decoder.count()), pc->result, *pc->pc);
        pc->busy = false;
        pc->lastOk = true;
        if (result != nullptr) *result = pc->result.value();
        return BOXKIT_OK;
    });
}

}  // extern "C"

namespace {

// Tells the PC's recorder of each routine a script enters, as boxkit_call does.
class ScriptCalls final : public script::Observer {
public:
    explicit ScriptCalls(CRecorder& recorder) : recorder_(recorder) {}
    void routineEntered(std::string_view name, script::SourcePos) override {
        if (recorder_.fn != nullptr) recorder_.call(name);
    }

private:
    CRecorder& recorder_;
};

}  // namespace

extern "C" {

int boxkit_run_script(boxkit_pc* pc, const char* source, size_t len, const char* file) {
    return guarded([&]() -> int {
        if (pc == nullptr) return nullArgument("boxkit_run_script", "pc");
        if (source == nullptr && len != 0) return nullArgument("boxkit_run_script", "source");
        if (pc->busy) return fail(BOXKIT_ERR_BUSY, "boxkit_run_script: the PC is inside a call (from one of its callbacks)");
        pc->lastOk = false;
        script::ParseOptions options;
        if (file != nullptr) options.file = file;
        ScriptCalls calls(pc->recorder);
        struct Busy {
            bool& flag;
            explicit Busy(bool& f) : flag(f) { flag = true; }
            ~Busy() { flag = false; }
        } inCall(pc->busy);
        try {
            const script::Program program = script::parse(std::string_view(source != nullptr ? source : "", len), options);
            script::Interpreter interpreter(*pc->screen, *pc->pc, &calls);
            interpreter.run(program);
        } catch (const script::ScriptError& e) {
            return fail(BOXKIT_ERR_SCRIPT, e.what());
        }
        return BOXKIT_OK;
    });
}

const boxkit_value* boxkit_ref(const boxkit_pc* pc, size_t index) {
    if (pc == nullptr || !pc->lastOk) return nullptr;
    try {
        return const_cast<boxkit_pc*>(pc)->decoder.reference(index);
    } catch (...) {
        fail(BOXKIT_ERR_NO_MEMORY, "boxkit_ref: out of memory");
        return nullptr;
    }
}

int boxkit_pc_set_recorder(boxkit_pc* pc, boxkit_event_fn fn, void* user) {
    if (pc == nullptr) return nullArgument("boxkit_pc_set_recorder", "pc");
    pc->recorder.fn = fn;
    pc->recorder.user = user;
    pc->screen->attach(fn != nullptr ? &pc->recorder : nullptr);
    return BOXKIT_OK;
}

int boxkit_pc_set_wait_handler(boxkit_pc* pc, boxkit_wait_fn fn, void* user) {
    if (pc == nullptr) return nullArgument("boxkit_pc_set_wait_handler", "pc");
        if (pc->busy) return busy("boxkit_pc_set_wait_handler");
    return guarded([&]() -> int {
        pc->waitFn = fn;
        pc->waitUser = user;
        if (fn == nullptr) {
            pc->screen->setWaitHandler({});
        } else {
            boxkit_pc* self = pc;
            pc->screen->setWaitHandler([self](WaitKind kind, uint32_t turns) {
                self->waitFn(self->waitUser, kind == WaitKind::Ring ? BOXKIT_WAIT_RING : BOXKIT_WAIT_CELL, turns);
            });
        }
        return BOXKIT_OK;
    });
}

int boxkit_pc_set_turn_ns(boxkit_pc* pc, uint64_t ring_ns, uint64_t cell_ns) {
    if (pc == nullptr) return nullArgument("boxkit_pc_set_turn_ns", "pc");
    pc->screen->setTurnNanoseconds(WaitKind::Ring, ring_ns);
    pc->screen->setTurnNanoseconds(WaitKind::Cell, cell_ns);
    return BOXKIT_OK;
}

void boxkit_free(void* p) { std::free(p); }

int boxkit_render_text(const boxkit_pc* pc, int charset, char** out, size_t* len) {
    return guarded([&]() -> int {
        if (out == nullptr) return nullArgument("boxkit_render_text", "out");
        *out = nullptr;
        if (len != nullptr) *len = 0;
        if (pc == nullptr) return nullArgument("boxkit_render_text", "pc");
        if (charset != BOXKIT_CHARSET_UTF8 && charset != BOXKIT_CHARSET_ASCII)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_render_text: no charset " + std::to_string(charset));
        const Snapshot shot = Snapshot::of(*pc->screen);
        return handOut(screenText(shot.bytes.data(), charset == BOXKIT_CHARSET_UTF8 ? Charset::Utf8 : Charset::Ascii),
                       out, len);
    });
}

int boxkit_ansi_new(int charset, int colour, int bit7, int top, int left, boxkit_ansi** out) {
    return guarded([&]() -> int {
        if (out == nullptr) return nullArgument("boxkit_ansi_new", "out");
        *out = nullptr;
        if (charset != BOXKIT_CHARSET_UTF8 && charset != BOXKIT_CHARSET_ASCII)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_ansi_new: no charset " + std::to_string(charset));
        if (colour < BOXKIT_COLOUR_TRUE || colour > BOXKIT_COLOUR_MONO)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_ansi_new: no colour depth " + std::to_string(colour));
        if (bit7 != BOXKIT_BIT7_BLINK && bit7 != BOXKIT_BIT7_BRIGHT)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_ansi_new: no meaning of bit 7 " + std::to_string(bit7));
        if (top < 0 || left < 0)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_ansi_new: top and left count from 0");
        AnsiOptions o;
        o.charset = charset == BOXKIT_CHARSET_UTF8 ? Charset::Utf8 : Charset::Ascii;
        o.colour = colour == BOXKIT_COLOUR_TRUE ? ColourDepth::TrueColour
                   : colour == BOXKIT_COLOUR_16 ? ColourDepth::Ansi16
                                                : ColourDepth::Mono;
        o.bit7 = bit7 == BOXKIT_BIT7_BLINK ? Bit7::Blink : Bit7::BrightBackground;
        o.top = top;
        o.left = left;
        *out = new boxkit_ansi{AnsiRenderer(o)};
        return BOXKIT_OK;
    });
}

void boxkit_ansi_free(boxkit_ansi* renderer) { delete renderer; }

int boxkit_ansi_frame(boxkit_ansi* renderer, const boxkit_pc* pc, char** out, size_t* len) {
    if (out == nullptr) return nullArgument("boxkit_ansi_frame", "out");
    *out = nullptr;
    if (len != nullptr) *len = 0;
    if (renderer == nullptr) return nullArgument("boxkit_ansi_frame", "renderer");
    if (pc == nullptr) return nullArgument("boxkit_ansi_frame", "pc");
    return guarded([&]() -> int { return handOut(renderer->renderer.update(Snapshot::of(*pc->screen)), out, len); });
}

int boxkit_ansi_redraw(boxkit_ansi* renderer) {
    if (renderer == nullptr) return nullArgument("boxkit_ansi_redraw", "renderer");
    renderer->renderer.redrawAll();
    return BOXKIT_OK;
}

}  // extern "C"

namespace {

int pngBytes(const char* function, const boxkit_pc* pc, int scale, int bit7, const char* font, std::vector<uint8_t>& png) {
    if (pc == nullptr) return nullArgument(function, "pc");
    if (scale < 1 || scale > maxScale)
        return fail(BOXKIT_ERR_BAD_ARGUMENT, std::string(function) + ": scale " + std::to_string(scale) + " is not 1 to 8");
    if (bit7 != BOXKIT_BIT7_BLINK && bit7 != BOXKIT_BIT7_BRIGHT)
        return fail(BOXKIT_ERR_BAD_ARGUMENT, std::string(function) + ": no meaning of bit 7 " + std::to_string(bit7));
    RasterOptions o;
    o.scale = scale;
    o.bit7 = bit7 == BOXKIT_BIT7_BLINK ? Bit7::Blink : Bit7::BrightBackground;
    png = pngOf(Snapshot::of(*pc->screen), font != nullptr ? loadFont(font) : loadFont(), o);
    return BOXKIT_OK;
}

}  // namespace

extern "C" {

int boxkit_render_png(const boxkit_pc* pc, int scale, int bit7, const char* font, uint8_t** out, size_t* len) {
    if (out == nullptr) return nullArgument("boxkit_render_png", "out");
    *out = nullptr;
    if (len != nullptr) *len = 0;
    return guarded([&]() -> int {
        std::vector<uint8_t> png;
        const int status = pngBytes("boxkit_render_png", pc, scale, bit7, font, png);
        if (status != BOXKIT_OK) return status;
        auto* p = static_cast<uint8_t*>(std::malloc(png.size()));
        if (p == nullptr) return fail(BOXKIT_ERR_NO_MEMORY, "out of memory");
        std::memcpy(p, png.data(), png.size());
        *out = p;
        if (len != nullptr) *len = png.size();
        return BOXKIT_OK;
    });
}

int boxkit_render_png_file(const boxkit_pc* pc, const char* path, int scale, int bit7, const char* font) {
    if (path == nullptr) return nullArgument("boxkit_render_png_file", "path");
    return guarded([&]() -> int {
        std::vector<uint8_t> png;
        const int status = pngBytes("boxkit_render_png_file", pc, scale, bit7, font, png);
        if (status != BOXKIT_OK) return status;
        // A regular file is replaced whole, a link followed, a device or FIFO written in place.
        Output file(path, {}, {}, "boxkit_render_png_file: path");
        file.write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        file.commit();
        return BOXKIT_OK;
    });
}

}  // extern "C"
