// The C interface over the runtime, the simulated and host PCs and the renderers. Every entry
// point catches what the C++ below it may throw and turns it into a status and a message.
#include "capi/boxkit.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boxkit/context/machine.hpp>
#include <boxkit/io/output.hpp>
#include <boxkit/pc/cp437.hpp>
#include <boxkit/pc/pc.hpp>
#include <boxkit/io/sink.hpp>
#include <boxkit/render/ansi.hpp>
#include <boxkit/render/font.hpp>
#include <boxkit/render/png.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/script/builtins.hpp>
#include "capi/decode.hpp"

#ifndef BOXKIT_VERSION
// Used when the build defines no version of its own, so that boxkit_version still has a string to
// return.
#define BOXKIT_VERSION "0.0.0"
#endif

namespace {

using namespace boxkit;

// The header's event codes are the trace's.
#define BOXKIT_EVENT_CODE(op, c, name, fields) \
    static_assert(BOXKIT_EV_##c == static_cast<int>(EventOp::op), "BOXKIT_EV_" #c " is the trace's " name);
// This expands to one static_assert per row of the event table, so a renumbered event stops the
// build. CRecorder::record casts an op straight to the C code and depends on the two numberings
// being equal.
BOXKIT_EVENTS(BOXKIT_EVENT_CODE)
#undef BOXKIT_EVENT_CODE
static_assert(eventKinds == BOXKIT_EV_KBOR + 1);

// The header's limits and codes are the machine context's.
static_assert(BOXKIT_MAX_STRING == Limits::maxString && BOXKIT_MAX_ARRAY == Limits::maxArray &&
              BOXKIT_MAX_ARGS == Limits::maxArgs && BOXKIT_MAX_DEPTH == Limits::maxDepth &&
              BOXKIT_MAX_TOTAL_VALUES == Limits::maxTotalValues && BOXKIT_MAX_TOTAL_BYTES == Limits::maxTotalBytes);
// Each status's constant is BOXKIT_ERR_ and its C name (BOXKIT_OK for Ok), with the table's code.
constexpr int BOXKIT_ERR_OK = BOXKIT_OK;
// Two equalities are checked for each status: the public constant against the table, and the
// Status enumerator against the table. Together they let guarded and failIn cast a Status to int
// and return it to C without a translation step.
#define BOXKIT_STATUS_CODE(name, code, cname, text)                                    \
    static_assert(BOXKIT_ERR_##cname == code && static_cast<int>(Status::name) == code, \
                  "BOXKIT_ERR_" #cname " is the status table's");
BOXKIT_STATUSES(BOXKIT_STATUS_CODE)
#undef BOXKIT_STATUS_CODE

thread_local std::string lastError;

// The PC whose function this thread is in (the innermost, when a callback calls another), whose
// own last error a failure also becomes.
thread_local const boxkit_pc* failingPc = nullptr;
// Declared here because fail calls it, while its body needs the complete boxkit_pc, which is
// defined further down.
void noteOn(const boxkit_pc* pc, const std::string& message) noexcept;

// A scope guard that makes pc the target of failures and puts the previous one back on exit. If a
// call on PC A runs a callback that calls PC B, failingPc goes A, B, then A again, so a later
// failure of the outer call is still noted on A. Copying is deleted because a second destructor
// would restore the saved pointer at the wrong time.
struct OnPc {
    const boxkit_pc* saved;
    explicit OnPc(const boxkit_pc* pc) noexcept : saved(failingPc) { failingPc = pc; }
    ~OnPc() { failingPc = saved; }
    OnPc(const OnPc&) = delete;
    OnPc& operator=(const OnPc&) = delete;
};

// Records a failure for this thread and for the PC in failingPc, then gives the status back so
// that a caller can write "return fail(...)". The message is taken by value, so it is built in the
// caller, before this noexcept body starts; noexcept callers that concatenate text do so inside
// their own try.
int fail(int status, std::string message) noexcept {
    try {
        lastError = std::move(message);
    } catch (...) {
        lastError.clear();  // keeps its storage; cannot throw
    }
    // This comes after lastError is set, because the PC gets its copy from there. With no current
    // PC, or a null one, the message stays with the thread alone.
    if (failingPc != nullptr) noteOn(failingPc, lastError);
    return status;
}

// Runs body, turning whatever it throws into a status.
template <class Body>
int guarded(Body&& body) noexcept {
    // No exception may cross into C callers, so the catch takes every type. currentFailure is
    // called inside the handler, while the exception it has to inspect is still current.
    try {
        return body();
    } catch (...) {
        const Failure f = currentFailure();
        return fail(static_cast<int>(f.status), f.message);
    }
}

// Builds messages such as "boxkit_call: pc is null" from the function and the argument's name.
int nullArgument(const char* function, const char* what) noexcept {
    try {
        return fail(BOXKIT_ERR_NULL, std::string(function) + ": " + what + " is null");
    } catch (...) {
        // Joining the text can itself run out of memory. The status still has to get out, so this
        // path passes an empty string, which needs no allocation.
        return fail(BOXKIT_ERR_NULL, {});
    }
}

// Hands the routines' operations to the embedder's callback as events: the view's fields as
// boxkit_event has them (every field but line), those its op does not name 0 in both.
class CRecorder final : public Recorder {
public:
    boxkit_event_fn fn = nullptr;
    void* user = nullptr;

    // The event is a local and its text pointer is borrowed from the view, so a callback that
    // wants to keep either must copy it before returning.
    void record(const EventView& v) noexcept override {
        if (fn == nullptr) return;
        boxkit_event e{};
        e.op = static_cast<int32_t>(v.op);
        // Segment and wait kind are translated from one enum to another, and the translation
        // yields one of two named codes whatever it is given. It is therefore skipped for an op
        // that does not carry the field, which leaves the 0 from the initialiser. The plain fields
        // can be copied without such a test.
        if (carries(v.op, EventField::seg)) e.segment = v.seg == Segment::B000 ? BOXKIT_B000 : BOXKIT_B800;
        e.index = v.i;
        e.ch = v.ch;
        e.attr = v.attr;
        if (carries(v.op, EventField::kind)) e.wait_kind = v.kind == WaitKind::Ring ? BOXKIT_WAIT_RING : BOXKIT_WAIT_CELL;
        e.turns = v.turns;
        e.printer = v.n;
        e.bits = v.bits;
        e.text = v.text;
        e.len = v.len;
        fn(user, &e);
    }
};

// Maps the C segment code to the enum. On an unknown code it returns false and leaves out as it
// was; reporting the error is up to the caller, which knows its own function name.
bool segmentOf(int segment, Segment& out) noexcept {
    if (segment == BOXKIT_B000) out = Segment::B000;
    else if (segment == BOXKIT_B800) out = Segment::B800;
    else return false;
    return true;
}

// A string copied into memory the caller frees with boxkit_free.
int handOut(std::string_view bytes, char** out, size_t* len) {
    // One byte more than the text is allocated for a closing zero, so the result also works as a C
    // string. The reported length leaves that byte out: for "AB", 3 bytes are allocated and len is
    // 2. malloc is required because boxkit_free releases with free.
    char* p = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (p == nullptr) return fail(BOXKIT_ERR_NO_MEMORY, "out of memory");
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = '\0';
    *out = p;
    // A null len is allowed; such a caller relies on the closing zero instead.
    if (len != nullptr) *len = bytes.size();
    return BOXKIT_OK;
}

}  // namespace

namespace {

// What one thread's calls on a PC hand out: the arguments' views and the references made again
// from them, a builtin's result, and a copy of a routine's CHARACTER result. Each thread has its
// own, so that nothing another thread's later call does can free or overwrite it: it stays
// valid until this thread's next call on the PC, or the PC's free.
struct CallSlot {
    // Kept after the call has ended, because boxkit_ref asks it for references later on.
    capi::ArgDecoder decoder;
    Value builtinResult;     // a builtin's result, which a CHARACTER result points into
    std::string bytes;       // a routine's CHARACTER result
    // Cleared before a call's arguments are decoded and set again at its successful end.
    // boxkit_ref gives nothing while it is false, so references are not made from a call that
    // failed halfway.
    bool lastOk = false;     // this thread's last call succeeded
};

// Numbers every PC made, so that a thread's remembered slot never names a freed PC's.
std::atomic<uint64_t> pcSerial{0};

}  // namespace

struct boxkit_pc {
    // Null until makePc has built it. A PC is handed to the caller after that step, so the entry
    // points test the PC pointer and then use machine without a further test.
    std::unique_ptr<Machine> machine;
    CRecorder recorder;
    // The last failure of a call on this PC, from any thread (a refusal as BUSY among them).
    mutable std::mutex errorLock;
    // Mutable, like its lock, because functions that take a const PC also record their failures
    // here.
    mutable std::string error;
    // The counter is incremented before it is read, so the first PC gets 1. That keeps 0 free as
    // the "nothing remembered" value in slot().
    const uint64_t serial = ++pcSerial;
    std::mutex slotsLock;  // guards slots: threads find their own there
    // The slots are held by pointer so that they stay where they are when the vector grows.
    // Threads remember raw pointers to them and results point into their strings, so storing the
    // slots by value would leave both dangling.
    std::vector<std::pair<std::thread::id, std::unique_ptr<CallSlot>>> slots;

    // This thread's slot, made on its first call; the last one found is remembered per thread,
    // so that a thread calling one PC over and over takes no lock. Throws std::bad_alloc.
    CallSlot& slot() {
        // There is one remembered pair per thread, shared by all PCs. A thread that calls PC 1, 1,
        // 2 and 1 takes the lock on the first, third and fourth call.
        thread_local uint64_t lastSerial = 0;
        thread_local CallSlot* last = nullptr;
        // The serial is compared rather than the PC's address, since a new PC can be allocated
        // where a freed one was, and the remembered pointer would then lead into freed memory.
        if (lastSerial == serial && last != nullptr) return *last;
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard lock(slotsLock);
        CallSlot* found = nullptr;
        for (auto& [id, s] : slots)
            if (id == self) found = s.get();
        if (found == nullptr) {
            // The vector grows before the slot is made, so emplace_back has no reallocation left
            // that could fail.
            slots.reserve(slots.size() + 1);
            found = slots.emplace_back(self, std::make_unique<CallSlot>()).second.get();
        }
        // The pair is updated once the slot surely exists. If an allocation above throws, the
        // thread still remembers its earlier PC and slot, which remain a matching pair.
        lastSerial = serial;
        last = found;
        return *found;
    }
};

namespace {

// The lock is needed because several threads can fail on the same PC at once, and
// boxkit_pc_last_error may be reading the string meanwhile. If the copy cannot be made, the
// message is emptied, so that a message from an earlier failure is not taken for this one.
void noteOn(const boxkit_pc* pc, const std::string& message) noexcept {
    const std::lock_guard<std::mutex> lock(pc->errorLock);
    try {
        pc->error = message;
    } catch (...) {
        pc->error.clear();
    }
}

}  // namespace

// The opaque handle a C caller holds: a pointer to an entry of the callees() table, which it does
// not own.
struct boxkit_callee {
    const Callee* callee;
};

// Keeps one AnsiRenderer alive between frames, so that successive calls of boxkit_ansi_frame go
// through the same renderer.
struct boxkit_ansi {
    AnsiRenderer renderer;
};

namespace {

// A handle for every callee, made once.
const std::vector<boxkit_callee>& handles() {
    // The language guarantees that a local static is initialised once, even when several threads
    // arrive together. The vector is const afterwards, so its elements do not move and a handle
    // given to C keeps its address.
    static const std::vector<boxkit_callee> table = [] {
        std::vector<boxkit_callee> out;
        // The handles are pushed in the order of callees(), so that index k means the same entry
        // in both tables. handleOf relies on this.
        for (const Callee& c : callees()) out.push_back(boxkit_callee{&c});
        return out;
    }();
    return table;
}

const boxkit_callee* handleOf(const Callee* c) noexcept {
    if (c == nullptr) return nullptr;
    // Turns the pointer into an index by its distance from the table's start: the third callee is
    // 2 entries in and gets handles()[2]. The pointer must therefore lead into callees() itself,
    // not to a copy of an entry.
    return &handles()[static_cast<size_t>(c - callees().data())];
}

// What the machine context says of a failure, said by the C function that met it.
int failIn(const char* function, const MachineError& e) noexcept {
    // Puts the C function's name in front of the machine's own words, for example "boxkit_pc_open:
    // " and then the text of what(). If joining them fails, the status is kept and the text
    // dropped.
    try {
        return fail(static_cast<int>(e.status()), std::string(function) + ": " + e.what());
    } catch (...) {
        return fail(static_cast<int>(e.status()), {});
    }
}

// Runs a change of machine, its refusals named by the function.
template <class Body>
int change(const char* function, Body&& body) noexcept {
    // The MachineError handler sits inside guarded so that it sees the exception first and can add
    // the function's name. Other exceptions pass through it to guarded, which reports them without
    // that prefix.
    return guarded([&]() -> int {
        try {
            body();
        } catch (const MachineError& e) {
            return failIn(function, e);
        }
        return BOXKIT_OK;
    });
}

// Copies the C strings, so the caller's array need not outlive the call. No item may be null, as
// std::string cannot be made from a null pointer; the callers check this first. A null array is
// fine when count is 0.
std::vector<std::string> strings(const char* const* items, size_t count) {
    return std::vector<std::string>(items, items + count);
}

// A builtin's result as a C value; its bytes stay in the PC until the next call.
boxkit_value cValue(const Value& v) noexcept {
    // A CHARACTER result points at the bytes inside v, so v has to be stored somewhere lasting
    // before this is called. A kind with no case here comes out as NIL.
    switch (v.kind()) {
        case Value::Kind::Character: return boxkit_bytes(v.bytes().data(), v.bytes().size());
        case Value::Kind::Numeric: return v.isDouble() ? boxkit_double(v.asDouble()) : boxkit_int(v.asInt());
        case Value::Kind::Logical: return boxkit_logical(v.asLogical() ? 1 : 0);
        case Value::Kind::Date: return boxkit_date(v.year(), v.month(), v.day());
        case Value::Kind::Block: return boxkit_other();
        default: return boxkit_nil();
    }
}

// A routine's result as a C value; a CHARACTER result's bytes copied into the caller's slot.
boxkit_value cResult(const FixedResult& r, CallSlot& slot) {
    // Unlike cValue this copies the text, because r is the machine's result and belongs to whoever
    // holds the claim. The copy in the slot can still be read after the claim has been given up.
    // It may throw when memory runs out, so the callers run it under guarded.
    switch (r.kind()) {
        case FixedResult::Kind::Integer: return boxkit_int(r.scalar());
        case FixedResult::Kind::Logical: return boxkit_logical(r.scalar());
        case FixedResult::Kind::Character:
            slot.bytes.assign(reinterpret_cast<const char*>(r.bytes()), r.length());
            return boxkit_bytes(slot.bytes.data(), slot.bytes.size());
        default: return boxkit_nil();
    }
}

// The common path of boxkit_call and boxkit_invoke: claim the machine, decode the arguments into
// the thread's slot, run the routine or the builtin, and convert the result. pc must not be null,
// and the caller must be inside guarded, since the claim, the slot and the call itself can throw.
int invokeOn(const char* function, boxkit_pc* pc, const Callee& callee, const boxkit_arg* args, size_t nargs,
             boxkit_value* result) {
    // The claim comes first: the machine's result belongs to the call that holds it.
    Machine::Claim claim(*pc->machine, function);
    // The slot is fetched after the claim, so a refused call does not touch it. That matters when
    // a callback calls the same PC on the same thread: the running call is still using the views
    // in this very slot.
    CallSlot& slot = pc->slot();
    slot.lastOk = false;
    std::string message;
    const int status = slot.decoder.decode(args, nargs, message);
    // An error in the arguments is reported under the routine's name rather than the C function's,
    // since it concerns what that routine was passed.
    if (status != BOXKIT_OK) return fail(status, std::string(callee.name) + ": " + message);
    if (callee.routine != nullptr) {
        // The routine reads its arguments through the decoder's views. Decoding again before it
        // returns would change them under it.
        pc->machine->invoke(claim, callee.routine, callee.name, slot.decoder.views(), slot.decoder.count());
        if (result != nullptr) *result = cResult(pc->machine->result(), slot);
    } else {
        // A builtin takes owning values rather than views, so each decoded view is made into a
        // Value first.
        std::vector<Value> values;
        values.reserve(slot.decoder.count());
        for (uint16_t k = 0; k < slot.decoder.count(); ++k) values.push_back(Value::of(slot.decoder.views()[k]));
        // The result is stored in the slot before it is converted, because cValue returns a
        // pointer into it for a CHARACTER result. A temporary would be gone by the time the C
        // caller reads the bytes.
        slot.builtinResult = pc->machine->invokeBuiltin(claim, *callee.builtin, values);
        if (result != nullptr) *result = cValue(slot.builtinResult);
    }
    slot.lastOk = true;
    return BOXKIT_OK;
}

// A PC on the machine described, its refusals named by the function.
int makePc(const char* function, const MachineConfig& config, boxkit_pc** out) {
    // The unique_ptr owns the PC until the machine is built; a refusal or an exception frees it,
    // and the caller's out pointer is not written.
    auto p = std::make_unique<boxkit_pc>();
    try {
        p->machine = Machine::build(config);
    } catch (const MachineError& e) {
        return failIn(function, e);
    }
    *out = p.release();
    return BOXKIT_OK;
}

// The fields up to machine, at least; a description no larger than this library's.
constexpr size_t minConfigSize = offsetof(boxkit_pc_config, machine) + sizeof(int32_t);

// The size tells which fields the caller's structure has. Too small a size would not cover the
// machine field, which must be present. Too large a one names fields this library does not know,
// and would also make boxkit_pc_config_init copy past the end of its defaults.
bool configSizeOk(const char* function, size_t size) noexcept {
    if (size >= minConfigSize && size <= sizeof(boxkit_pc_config)) return true;
    try {
        // The return value of fail is dropped here, as this function answers with false and its
        // callers return the same status themselves.
        fail(BOXKIT_ERR_BAD_ARGUMENT, std::string(function) + ": size " + std::to_string(size) + " is not from " +
                                          std::to_string(minConfigSize) + " to " + std::to_string(sizeof(boxkit_pc_config)));
    } catch (...) {
        fail(BOXKIT_ERR_BAD_ARGUMENT, {});
    }
    return false;
}

// Starts from zeros, so the fields not set below default to null pointers, zero counts and zero
// numbers. Both boxkit_pc_config_init and describe start from this, so a field the caller's
// structure lacks gets the value that the init function would have given it.
boxkit_pc_config defaultConfig() noexcept {
    boxkit_pc_config d{};
    d.size = sizeof d;
    d.machine = BOXKIT_MACHINE_SIM;
    d.printers = BOXKIT_PRINTERS_DEFAULT;
    d.directory = BOXKIT_DIRECTORY_DEFAULT;
    d.real_locks = 1;
    d.mode = 3;
    return d;
}

// The description in config as the machine context's: the fields within its size as given, the
// others at their defaults.
int describe(const boxkit_pc_config& given, MachineConfig& out) {
    const char* const function = "boxkit_pc_open";
    // The size is checked before any other field is read, since until then it is unknown how much
    // of the structure is there.
    if (!configSizeOk(function, given.size)) return BOXKIT_ERR_BAD_ARGUMENT;
    boxkit_pc_config c = defaultConfig();
// Takes a field when its last byte lies within the given size. A structure that ends right after
// machine yields machine and nothing further, and a field cut off in the middle keeps its default.
// A field added to the structure needs a line below, or its value is ignored.
#define BOXKIT_TAKE(field) \
    if (given.size >= offsetof(boxkit_pc_config, field) + sizeof c.field) c.field = given.field
    BOXKIT_TAKE(machine);
    BOXKIT_TAKE(printers);
    BOXKIT_TAKE(printer_statuses);
    BOXKIT_TAKE(printer_count);
    BOXKIT_TAKE(directory);
    BOXKIT_TAKE(folders);
    BOXKIT_TAKE(folder_count);
    BOXKIT_TAKE(real_locks);
    BOXKIT_TAKE(mode);
    BOXKIT_TAKE(kbflags);
    BOXKIT_TAKE(screen);
    BOXKIT_TAKE(ring_ns);
    BOXKIT_TAKE(cell_ns);
#undef BOXKIT_TAKE
    // Records the refusal and returns its status, so a rejected field takes a single return. out
    // may be partly filled by then; boxkit_pc_open discards it.
    const auto bad = [&](const std::string& why) { return fail(BOXKIT_ERR_BAD_ARGUMENT, std::string(function) + ": " + why); };
    if (c.machine != BOXKIT_MACHINE_SIM && c.machine != BOXKIT_MACHINE_HOST)
        return bad("machine " + std::to_string(c.machine) + " is neither SIM nor HOST");
    const bool host = c.machine == BOXKIT_MACHINE_HOST;
    out.kind = host ? MachineConfig::Kind::Host : MachineConfig::Kind::Sim;
    switch (c.printers) {
        case BOXKIT_PRINTERS_DEFAULT: out.printers = MachineConfig::Printers::Default; break;
        case BOXKIT_PRINTERS_CUPS: out.printers = MachineConfig::Printers::Cups; break;
        case BOXKIT_PRINTERS_LP: out.printers = MachineConfig::Printers::Lp; break;
        case BOXKIT_PRINTERS_SIMULATED:
            // A null array is accepted when the count is 0, which asks for simulated printers with
            // an empty list.
            if (c.printer_statuses == nullptr && c.printer_count != 0) return nullArgument(function, "printer_statuses");
            out.printers = MachineConfig::Printers::Simulated;
            // Checked before the copy, so a count of 4 is refused without reading a single status
            // from the caller's array.
            if (c.printer_count > 3) return bad("at most 3 printers, not " + std::to_string(c.printer_count));
            if (c.printer_count != 0) out.simulatedPrinters.assign(c.printer_statuses, c.printer_statuses + c.printer_count);
            break;
        default: return bad("printers " + std::to_string(c.printers) + " is none of DEFAULT, SIMULATED, CUPS and LP");
    }
    using D = MachineConfig::Directory;
    // DEFAULT depends on the machine: a host PC gets the process's directory, a simulated one the
    // machine context's own default. A directory named outright is used for either kind.
    switch (c.directory) {
        case BOXKIT_DIRECTORY_DEFAULT: out.directory = host ? D::Process : D::Default; break;
        case BOXKIT_DIRECTORY_MEMORY: out.directory = D::Memory; break;
        case BOXKIT_DIRECTORY_PROCESS: out.directory = D::Process; break;
        case BOXKIT_DIRECTORY_DRIVES: out.directory = D::Drives; break;
        default: return bad("directory " + std::to_string(c.directory) + " is none of DEFAULT, MEMORY, PROCESS and DRIVES");
    }
    // Tests the directory as resolved, not as given. For the kinds that take no folders the
    // pointer and count are ignored, so they are neither checked nor read.
    if (out.directory == D::Memory || out.directory == D::Drives) {
        if (c.folders == nullptr && c.folder_count != 0) return nullArgument(function, "folders");
        // The entries are all checked before strings copies them, because it would construct a
        // std::string from a null pointer.
        for (size_t k = 0; k < c.folder_count; ++k)
            if (c.folders[k] == nullptr) return nullArgument(function, "a folder");
        (out.directory == D::Memory ? out.folders : out.drives) = strings(c.folders, c.folder_count);
    }
    out.realLocks = c.real_locks != 0;
    out.mode = c.mode;
    out.kbflags = c.kbflags;
    // The description carries no length for the screen, so a pointer that is not null must lead to
    // at least screenBytes bytes. They are copied, and the caller may reuse the memory after the
    // call.
    if (c.screen != nullptr) out.screen.assign(reinterpret_cast<const char*>(c.screen), screenBytes);
    out.ringNs = c.ring_ns;
    out.cellNs = c.cell_ns;
    return BOXKIT_OK;
}

}  // namespace

extern "C" {

// Points into this thread's own string, which a later failure on the thread may overwrite. A
// successful call does not clear it, so the text means something only after a status has reported
// an error. Before the first failure it is empty.
const char* boxkit_last_error(void) { return lastError.c_str(); }

const char* boxkit_status_text(int status) { return statusText(status); }
const char* boxkit_status_name(int status) { return statusName(status); }

const char* boxkit_cp437_glyph(unsigned char byte) { return glyphOf(byte).data(); }
int boxkit_cp437_byte(uint32_t code_point) { return byteOf(code_point); }

const char* boxkit_version(void) { return BOXKIT_VERSION; }
unsigned long boxkit_version_number(void) { return BOXKIT_VERSION_NUMBER; }

namespace {

// "seg i ch attr" for each op: the keys of the fields the C event carries.
struct FieldList {
    // Zero-filled, so a list shorter than the array ends in a zero without one being written.
    std::array<char, 64> text{};
};
// Worked out by the compiler. A list that outgrew its 64 characters would index past the array
// during constant evaluation, which fails the build instead of overwriting memory at run time.
constexpr std::array<FieldList, eventKinds> fieldLists = [] {
    std::array<FieldList, eventKinds> out{};
    for (size_t op = 0; op < eventKinds; ++op) {
        size_t len = 0;
        for (size_t f = 0; f < eventFieldCount; ++f) {
            // A field is left out when the op does not carry it, or when the table marks it as one
            // the C event does not have.
            if (!carries(static_cast<EventOp>(op), static_cast<EventField>(f)) || !eventFieldInfo[f].c) continue;
            // The space goes before a key and is skipped while the text is empty, which gives "seg
            // i" with no blank at either end.
            if (len != 0) out[op].text[len++] = ' ';
            for (const char* k = eventFieldInfo[f].key; *k != 0; ++k) out[op].text[len++] = *k;
        }
    }
    return out;
}();

}  // namespace

// Returns null for a code outside the table. The text is static and is not to be freed.
const char* boxkit_event_fields(int op) {
    return op >= 0 && static_cast<size_t>(op) < eventKinds ? fieldLists[static_cast<size_t>(op)].text.data() : nullptr;
}

const char* boxkit_event_name(int op) {
    // The names are string literals, so each view's bytes end in a zero.
    return op >= 0 && static_cast<size_t>(op) < eventKinds ? eventNames[op] : nullptr;
}

// The short way to a PC, without a description: SIM takes the defaults of MachineConfig unchanged.
// out is set to null before the other checks, so after a failure the caller holds null rather than
// an old pointer.
int boxkit_pc_new(int machine, boxkit_pc** out) {
    return guarded([&]() -> int {
        if (out == nullptr) return nullArgument("boxkit_pc_new", "out");
        *out = nullptr;
        if (machine != BOXKIT_MACHINE_SIM && machine != BOXKIT_MACHINE_HOST)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_new: machine " + std::to_string(machine) + " is neither SIM nor HOST");
        MachineConfig config;
        if (machine == BOXKIT_MACHINE_HOST) {
            // The print system, the real lock keys, the process's directory.
            config.kind = MachineConfig::Kind::Host;
            config.directory = MachineConfig::Directory::Process;
        }
        return makePc("boxkit_pc_new", config, out);
    });
}

int boxkit_pc_config_init(boxkit_pc_config* config, size_t size) {
    if (config == nullptr) return nullArgument("boxkit_pc_config_init", "config");
    return guarded([&]() -> int {
        if (!configSizeOk("boxkit_pc_config_init", size)) return BOXKIT_ERR_BAD_ARGUMENT;
        const boxkit_pc_config d = defaultConfig();
        // Writes no more than size bytes, so a caller whose structure is shorter than this
        // library's is not overrun.
        std::memcpy(config, &d, size);
        // The copy has just written the library's full size into this field. It has to be replaced
        // by the caller's size, because boxkit_pc_open uses it to decide which fields it may read.
        config->size = size;
        return BOXKIT_OK;
    });
}

// The description is needed during the call alone: describe copies the folders, the printer
// statuses and the screen, so the caller may release them afterwards.
int boxkit_pc_open(const boxkit_pc_config* config, boxkit_pc** out) {
    return guarded([&]() -> int {
        if (out == nullptr) return nullArgument("boxkit_pc_open", "out");
        *out = nullptr;
        if (config == nullptr) return nullArgument("boxkit_pc_open", "config");
        MachineConfig machine;
        const int status = describe(*config, machine);
        if (status != BOXKIT_OK) return status;
        return makePc("boxkit_pc_open", machine, out);
    });
}

const char* boxkit_pc_last_error(const boxkit_pc* pc) {
    // The caller gets a copy, because another thread may replace the PC's message as soon as the
    // lock is released. There is one copy per thread for all PCs, so asking about a second PC
    // overwrites the text returned for the first.
    static thread_local std::string copy;
    if (pc == nullptr) return "";
    const std::lock_guard<std::mutex> lock(pc->errorLock);
    try {
        copy = pc->error;
    } catch (...) {
        copy.clear();
    }
    return copy.c_str();
}

// Null is accepted, as delete ignores it. The slots of all threads go with the PC, and so do the
// bytes that CHARACTER results point into; memory obtained from handOut is separate and remains
// the caller's.
void boxkit_pc_free(boxkit_pc* pc) { delete pc; }

int boxkit_pc_set_mode(boxkit_pc* pc, uint8_t mode) {
    // Set before the null test on purpose. With a null pc the target becomes null, so the error
    // goes to the thread alone and is not blamed on an outer PC whose callback made this call.
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_set_mode", "pc");
    return guarded([&]() -> int {
        // Held until the mode has been set, and released when the lambda returns. The other
        // changes of the screen below claim the machine in the same way, while boxkit_call takes
        // the default kind of claim.
        Machine::Claim claim(*pc->machine, "boxkit_pc_set_mode", Machine::Claim::Kind::Nested);
        pc->machine->sim().setMode(mode);
        return BOXKIT_OK;
    });
}

// A plain read that makes no claim, so unlike boxkit_pc_set_mode it does not ask for the machine.
int boxkit_pc_mode(const boxkit_pc* pc, uint8_t* mode) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_mode", "pc");
    if (mode == nullptr) return nullArgument("boxkit_pc_mode", "mode");
    *mode = pc->machine->sim().mode();
    return BOXKIT_OK;
}

int boxkit_pc_set_kbflags(boxkit_pc* pc, uint8_t flags) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_set_kbflags", "pc");
    pc->machine->setKeyboardFlags(flags);
    return BOXKIT_OK;
}

int boxkit_pc_kbflags(const boxkit_pc* pc, uint8_t* flags) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_kbflags", "pc");
    if (flags == nullptr) return nullArgument("boxkit_pc_kbflags", "flags");
    *flags = pc->machine->keyboardFlags();
    return BOXKIT_OK;
}

// Replaces the printers by simulated ones with the given statuses. A null pointer with count 0 is
// a valid way to ask for none. Whether the count is acceptable is left to the machine, whose
// refusal comes back with this function's name in front.
int boxkit_pc_set_printers(boxkit_pc* pc, const uint8_t* statuses, size_t count) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_set_printers", "pc");
    if (statuses == nullptr && count != 0) return nullArgument("boxkit_pc_set_printers", "statuses");
    return change("boxkit_pc_set_printers",
                  [&] { pc->machine->setPrinters(std::span<const uint8_t>(statuses, statuses == nullptr ? 0 : count)); });
}

int boxkit_pc_use_host_printers(boxkit_pc* pc, int source) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_use_host_printers", "pc");
    // The other two codes for printers, DEFAULT and SIMULATED, are refused here. The message is
    // built under guarded because converting the number to text can throw.
    if (source != BOXKIT_PRINTERS_CUPS && source != BOXKIT_PRINTERS_LP)
        return guarded([&] {
            return fail(BOXKIT_ERR_BAD_ARGUMENT,
                        "boxkit_pc_use_host_printers: source " + std::to_string(source) + " is neither CUPS nor LP");
        });
    return change("boxkit_pc_use_host_printers", [&] {
        pc->machine->useHostPrinters(source == BOXKIT_PRINTERS_CUPS ? MachineConfig::Printers::Cups : MachineConfig::Printers::Lp);
    });
}

int boxkit_pc_use_memory_directory(boxkit_pc* pc, const char* const* folders, size_t count) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_use_memory_directory", "pc");
    if (folders == nullptr && count != 0) return nullArgument("boxkit_pc_use_memory_directory", "folders");
    // The whole list is checked before anything changes, so a null in the last place leaves the
    // PC's directory as it was.
    for (size_t k = 0; k < count; ++k)
        if (folders[k] == nullptr) return nullArgument("boxkit_pc_use_memory_directory", "a folder");
    return change("boxkit_pc_use_memory_directory", [&] { pc->machine->useMemoryDirectory(strings(folders, count)); });
}

int boxkit_pc_use_host_directory(boxkit_pc* pc, const char* const* drives, size_t count) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_use_host_directory", "pc");
    if (drives == nullptr && count != 0) return nullArgument("boxkit_pc_use_host_directory", "drives");
    // As for the memory directory, a null entry is found before the change begins.
    for (size_t k = 0; k < count; ++k)
        if (drives[k] == nullptr) return nullArgument("boxkit_pc_use_host_directory", "a drive");
    return change("boxkit_pc_use_host_directory", [&] { pc->machine->useHostDirectory(strings(drives, count)); });
}

int boxkit_pc_current_directory(const boxkit_pc* pc, char** out) {
    const OnPc on(pc);
    // out is tested before pc so that it can be set to null even when the PC is missing.
    if (out == nullptr) return nullArgument("boxkit_pc_current_directory", "out");
    *out = nullptr;
    if (pc == nullptr) return nullArgument("boxkit_pc_current_directory", "pc");
    // No length is reported, so the caller relies on the closing zero that handOut adds. The text
    // is released with boxkit_free.
    return guarded([&]() -> int { return handOut(pc->machine->currentDirectory(), out, nullptr); });
}

// Hands out the pointer that the simulated PC gives for the segment, without a copy. It must not
// be passed to boxkit_free, and it does not outlive the PC.
int boxkit_pc_video(const boxkit_pc* pc, int segment, const uint8_t** out) {
    const OnPc on(pc);
    return guarded([&]() -> int {
        if (out == nullptr) return nullArgument("boxkit_pc_video", "out");
        *out = nullptr;
        if (pc == nullptr) return nullArgument("boxkit_pc_video", "pc");
        Segment seg{};
        if (!segmentOf(segment, seg)) return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_video: no segment " + std::to_string(segment));
        *out = pc->machine->sim().screen(seg);
        return BOXKIT_OK;
    });
}

int boxkit_pc_write_video(boxkit_pc* pc, int segment, size_t offset, const void* bytes, size_t len) {
    const OnPc on(pc);
    return guarded([&]() -> int {
        if (pc == nullptr) return nullArgument("boxkit_pc_write_video", "pc");
        if (bytes == nullptr && len != 0) return nullArgument("boxkit_pc_write_video", "bytes");
        Segment seg{};
        if (!segmentOf(segment, seg))
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_write_video: no segment " + std::to_string(segment));
        // Written without adding offset and len, since the sum could wrap round for a huge len and
        // pass the test. The first half keeps the subtraction from going below zero. At offset
        // 3990, 10 bytes fit and 11 are refused; offset 4000 is accepted with a length of 0.
        if (offset > screenBytes || len > screenBytes - offset)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_write_video: " + std::to_string(len) + " bytes at offset " +
                                                     std::to_string(offset) + " run past the screen's 4000");
        Machine::Claim claim(*pc->machine, "boxkit_pc_write_video", Machine::Claim::Kind::Nested);
        // Skipped for a length of 0, where bytes may be null and memcpy must not be given it.
        if (len != 0) std::memcpy(pc->machine->sim().videoMemory(seg) + offset, bytes, len);
        return BOXKIT_OK;
    });
}

int boxkit_pc_clear(boxkit_pc* pc) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_clear", "pc");
    return guarded([&]() -> int {
        Machine::Claim claim(*pc->machine, "boxkit_pc_clear", Machine::Claim::Kind::Nested);
        pc->machine->sim().clear();
        return BOXKIT_OK;
    });
}

size_t boxkit_routine_count(void) { return routines().size(); }

// Null for an index past the end, so a caller can count up from 0 until it gets null instead of
// asking for the count.
const char* boxkit_routine_name(size_t index) {
    const auto table = routines();
    return index < table.size() ? table[index].name.data() : nullptr;
}

size_t boxkit_builtin_count(void) { return script::builtins().size(); }

const char* boxkit_builtin_name(size_t index) {
    const auto table = script::builtins();
    return index < table.size() ? table[index].name.data() : nullptr;
}

// Looks a name up once, so that repeated calls can go through boxkit_invoke without a search. A
// null name, an unknown one and a failed lookup all give null, and none of them sets the last
// error. The handle belongs to the library and is not freed.
const boxkit_callee* boxkit_find(const char* name) {
    if (name == nullptr) return nullptr;
    try {
        return handleOf(findCallee(name));
    } catch (...) {
        return nullptr;
    }
}

int boxkit_call(boxkit_pc* pc, const char* name, const boxkit_arg* args, size_t nargs, boxkit_value* result) {
    const OnPc on(pc);
    return guarded([&]() -> int {
        // Set first, so that a call that fails leaves NIL in result rather than whatever the
        // caller had there.
        if (result != nullptr) *result = boxkit_nil();
        if (pc == nullptr) return nullArgument("boxkit_call", "pc");
        if (name == nullptr) return nullArgument("boxkit_call", "name");
        const Callee* callee = findCallee(name);
        if (callee == nullptr) {
            // An unknown name still needs the claim, because the slot must not be changed while
            // another call is using it. The slot is then marked failed, so boxkit_ref does not go
            // on answering for the call before this one.
            Machine::Claim claim(*pc->machine, "boxkit_call");
            pc->slot().lastOk = false;
            // Thrown rather than passed to fail, so that guarded takes both the status and the
            // message from the exception.
            throw unknownCallee(name);
        }
        return invokeOn("boxkit_call", pc, *callee, args, nargs, result);
    });
}

// The same call as boxkit_call with the lookup already done. callee must be a handle from
// boxkit_find, as it is followed without any check beyond null.
int boxkit_invoke(boxkit_pc* pc, const boxkit_callee* callee, const boxkit_arg* args, size_t nargs, boxkit_value* result) {
    const OnPc on(pc);
    return guarded([&]() -> int {
        if (result != nullptr) *result = boxkit_nil();
        if (pc == nullptr) return nullArgument("boxkit_invoke", "pc");
        if (callee == nullptr) return nullArgument("boxkit_invoke", "callee");
        return invokeOn("boxkit_invoke", pc, *callee->callee, args, nargs, result);
    });
}

int boxkit_run_script(boxkit_pc* pc, const char* source, size_t len, const char* file) {
    const OnPc on(pc);
    return guarded([&]() -> int {
        if (pc == nullptr) return nullArgument("boxkit_run_script", "pc");
        if (source == nullptr && len != 0) return nullArgument("boxkit_run_script", "source");
        Machine::Claim claim(*pc->machine, "boxkit_run_script");
        // Stays false even when the script succeeds: a script has no argument list of the C
        // caller's, so boxkit_ref has nothing to give until the next successful call.
        pc->slot().lastOk = false;
        try {
            // A null source is allowed with length 0 and runs as an empty script. The length
            // counts, not a closing zero, so the source need not have one.
            pc->machine->runScript(claim, std::string_view(source != nullptr ? source : "", len),
                                   file != nullptr ? file : "<script>");
        } catch (const MachineError& e) {
            // The message is passed on unchanged, without the function's name that failIn would
            // put before it.
            return fail(static_cast<int>(e.status()), e.what());
        }
        return BOXKIT_OK;
    });
}

int boxkit_run_report(boxkit_pc* pc, const char* source, size_t len, const char* file, int flags, char** out,
                      size_t* out_len) {
    const OnPc on(pc);
    if (out == nullptr) return nullArgument("boxkit_run_report", "out");
    *out = nullptr;
    if (out_len != nullptr) *out_len = 0;
    return guarded([&]() -> int {
        if (pc == nullptr) return nullArgument("boxkit_run_report", "pc");
        if (source == nullptr && len != 0) return nullArgument("boxkit_run_report", "source");
        // Any bit other than TRACE is refused, so a caller that asks for something this library
        // does not know gets an error instead of a report that lacks it.
        if ((flags & ~BOXKIT_REPORT_TRACE) != 0)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_run_report: flags " + std::to_string(flags) + " name more than TRACE");
        // run keeps pointers to these two sinks, and writeReport is given run afterwards, so they
        // have to live until the report has been written.
        StringSink results;
        StringSink events;
        ScriptRun run;
        run.file = file != nullptr ? file : "<script>";
        run.results = &results;
        if ((flags & BOXKIT_REPORT_TRACE) != 0) run.trace = &events;
        Machine::Claim claim(*pc->machine, "boxkit_run_report");
        pc->slot().lastOk = false;
        try {
            pc->machine->run(claim, std::string_view(source != nullptr ? source : "", len), run);
        } catch (const MachineError& e) {
            // Leaves before a report is made: out stays null, and results gathered so far are
            // dropped with the sinks.
            return fail(static_cast<int>(e.status()), e.what());
        }
        StringSink report;
        // Still under the claim, which lasts to the end of the lambda, so no other claimed call
        // can change the machine between the run and its report.
        pc->machine->writeReport(report, run);
        return handOut(report.text(), out, out_len);
    });
}

const boxkit_value* boxkit_ref(const boxkit_pc* pc, size_t index) {
    const OnPc on(pc);
    if (pc == nullptr) return nullptr;
    // Stays null when the claim is refused or something throws, because the status of guarded is
    // dropped below. The caller sees just the null, but the reason is still recorded as the last
    // error.
    const boxkit_value* ref = nullptr;
    guarded([&]() -> int {
        // The references are made again from this thread's last call, under the claim: never
        // while a call (another thread's, or the one whose callback asks) runs.
        auto* p = const_cast<boxkit_pc*>(pc);
        Machine::Claim claim(*p->machine, "boxkit_ref");
        CallSlot& slot = p->slot();
        // A failed call, a script or a thread that has not called this PC yet all leave lastOk
        // false, and the decoder is then not asked.
        if (slot.lastOk) ref = slot.decoder.reference(index);
        return BOXKIT_OK;
    });
    return ref;
}

int boxkit_pc_set_recorder(boxkit_pc* pc, boxkit_event_fn fn, void* user) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_set_recorder", "pc");
    return guarded([&]() -> int {
        Machine::Claim claim(*pc->machine, "boxkit_pc_set_recorder", Machine::Claim::Kind::Nested);
        pc->recorder.fn = fn;
        pc->recorder.user = user;
        // The callback and its user pointer are stored before the recorder is attached, so it is
        // complete when the first event arrives. A null fn detaches it, which saves the machine
        // from recording events that nobody receives.
        pc->machine->attach(fn != nullptr ? &pc->recorder : nullptr);
        return BOXKIT_OK;
    });
}

int boxkit_pc_set_wait_handler(boxkit_pc* pc, boxkit_wait_fn fn, void* user) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_set_wait_handler", "pc");
    return change("boxkit_pc_set_wait_handler", [&] {
        if (fn == nullptr) {
            // An empty handler stands for none. Wrapping a null fn in a lambda would give a
            // handler that looks set and crashes when it is called.
            pc->machine->setWaitHandler({});
        } else {
            // The lambda holds copies of fn and user, not of what user points to, so that object
            // must live until the handler is replaced or the PC is freed. It also turns the C++
            // wait kind into the C code.
            pc->machine->setWaitHandler([fn, user](WaitKind kind, uint32_t turns) {
                fn(user, kind == WaitKind::Ring ? BOXKIT_WAIT_RING : BOXKIT_WAIT_CELL, turns);
            });
        }
    });
}

int boxkit_pc_set_sleep_handler(boxkit_pc* pc, boxkit_sleep_fn fn, void* user) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_set_sleep_handler", "pc");
    return change("boxkit_pc_set_sleep_handler", [&] {
        // Null removes the handler, as for the wait handler; otherwise the milliseconds are passed
        // on unchanged.
        if (fn == nullptr) pc->machine->setSleepHandler({});
        else pc->machine->setSleepHandler([fn, user](uint64_t ms) { fn(user, ms); });
    });
}

int boxkit_pc_set_key_handler(boxkit_pc* pc, boxkit_key_fn fn, void* user) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_set_key_handler", "pc");
    return change("boxkit_pc_set_key_handler", [&] {
        // The callback's return value goes back to the machine as it is, with no check on the key
        // it names.
        if (fn == nullptr) pc->machine->setKeyHandler({});
        else pc->machine->setKeyHandler([fn, user] { return fn(user); });
    });
}

int boxkit_pc_set_turn_ns(boxkit_pc* pc, uint64_t ring_ns, uint64_t cell_ns) {
    const OnPc on(pc);
    if (pc == nullptr) return nullArgument("boxkit_pc_set_turn_ns", "pc");
    pc->machine->setTurnNanoseconds(ring_ns, cell_ns);
    return BOXKIT_OK;
}

// For memory from handOut and boxkit_render_png, which use malloc. PCs and ANSI renderers have
// free functions of their own, and the bytes of a call's result stay with the PC.
void boxkit_free(void* p) { std::free(p); }

int boxkit_render_text(const boxkit_pc* pc, int charset, char** out, size_t* len) {
    const OnPc on(pc);
    return guarded([&]() -> int {
        if (out == nullptr) return nullArgument("boxkit_render_text", "out");
        *out = nullptr;
        if (len != nullptr) *len = 0;
        if (pc == nullptr) return nullArgument("boxkit_render_text", "pc");
        if (charset != BOXKIT_CHARSET_UTF8 && charset != BOXKIT_CHARSET_ASCII)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_render_text: no charset " + std::to_string(charset));
        // The screen is taken as a snapshot first, and the text is then made from the snapshot
        // alone.
        const Snapshot shot = Snapshot::of(pc->machine->sim());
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
        // A range test, which works because TRUE is the lowest code and MONO the highest. The
        // conversion below treats whatever is neither TRUE nor 16 as mono, so a new depth needs a
        // branch there as well.
        if (colour < BOXKIT_COLOUR_TRUE || colour > BOXKIT_COLOUR_MONO)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_ansi_new: no colour depth " + std::to_string(colour));
        if (bit7 != BOXKIT_BIT7_BLINK && bit7 != BOXKIT_BIT7_BRIGHT)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_ansi_new: no meaning of bit 7 " + std::to_string(bit7));
        // Both offsets start at 0 and share one upper limit, which is itself allowed. Values
        // outside are refused rather than clamped.
        if (top < 0 || left < 0 || top > AnsiOptions::maxOffset || left > AnsiOptions::maxOffset)
            return fail(BOXKIT_ERR_BAD_ARGUMENT, "boxkit_ansi_new: top and left are 0 to " + std::to_string(AnsiOptions::maxOffset) +
                                                     ", not " + std::to_string(top) + " and " + std::to_string(left));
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
    const OnPc on(pc);
    if (out == nullptr) return nullArgument("boxkit_ansi_frame", "out");
    *out = nullptr;
    if (len != nullptr) *len = 0;
    if (renderer == nullptr) return nullArgument("boxkit_ansi_frame", "renderer");
    if (pc == nullptr) return nullArgument("boxkit_ansi_frame", "pc");
    // The PC is passed with each frame rather than bound to the renderer, so one renderer can be
    // given the screens of different PCs. The bytes are a copy for the caller, to be released with
    // boxkit_free.
    return guarded([&]() -> int { return handOut(renderer->renderer.update(Snapshot::of(pc->machine->sim())), out, len); });
}

// Produces no output of its own; the bytes come from the next boxkit_ansi_frame.
int boxkit_ansi_redraw(boxkit_ansi* renderer) {
    if (renderer == nullptr) return nullArgument("boxkit_ansi_redraw", "renderer");
    renderer->renderer.redrawAll();
    return BOXKIT_OK;
}

}  // extern "C"

namespace {

// The part shared by the two PNG functions. The name of the calling function is passed in so that
// messages name the one the user called. It must run inside guarded, since loading a font or
// making the image can throw.
int pngBytes(const char* function, const boxkit_pc* pc, int scale, int bit7, const char* font, std::vector<uint8_t>& png) {
    if (pc == nullptr) return nullArgument(function, "pc");
    if (scale < 1 || scale > maxScale)
        return fail(BOXKIT_ERR_BAD_ARGUMENT, std::string(function) + ": scale " + std::to_string(scale) + " is not 1 to 8");
    if (bit7 != BOXKIT_BIT7_BLINK && bit7 != BOXKIT_BIT7_BRIGHT)
        return fail(BOXKIT_ERR_BAD_ARGUMENT, std::string(function) + ": no meaning of bit 7 " + std::to_string(bit7));
    RasterOptions o;
    o.scale = scale;
    o.bit7 = bit7 == BOXKIT_BIT7_BLINK ? Bit7::Blink : Bit7::BrightBackground;
    // A null font selects the built-in one. A named font is loaded afresh on each call, so a
    // change to the file shows in the next image.
    png = pngOf(Snapshot::of(pc->machine->sim()), font != nullptr ? loadFont(pathOf(font)) : builtInFont(), o);
    return BOXKIT_OK;
}

}  // namespace

extern "C" {

int boxkit_render_png(const boxkit_pc* pc, int scale, int bit7, const char* font, uint8_t** out, size_t* len) {
    const OnPc on(pc);
    if (out == nullptr) return nullArgument("boxkit_render_png", "out");
    *out = nullptr;
    if (len != nullptr) *len = 0;
    return guarded([&]() -> int {
        std::vector<uint8_t> png;
        const int status = pngBytes("boxkit_render_png", pc, scale, bit7, font, png);
        if (status != BOXKIT_OK) return status;
        // The image is built in a vector and then copied, because the caller releases it with
        // free. No closing zero is added, as this is binary data: len is the one way to know where
        // it ends.
        auto* p = static_cast<uint8_t*>(std::malloc(png.size()));
        if (p == nullptr) return fail(BOXKIT_ERR_NO_MEMORY, "out of memory");
        std::memcpy(p, png.data(), png.size());
        *out = p;
        if (len != nullptr) *len = png.size();
        return BOXKIT_OK;
    });
}

int boxkit_render_png_file(const boxkit_pc* pc, const char* path, int scale, int bit7, const char* font) {
    const OnPc on(pc);
    if (path == nullptr) return nullArgument("boxkit_render_png_file", "path");
    return guarded([&]() -> int {
        std::vector<uint8_t> png;
        // The image is complete before the output is opened, so a bad scale or an unreadable font
        // leaves an existing file untouched.
        const int status = pngBytes("boxkit_render_png_file", pc, scale, bit7, font, png);
        if (status != BOXKIT_OK) return status;
        // A regular file is replaced whole, a link followed, a device or FIFO written in place.
        Output file(pathOf(path), {}, path, "boxkit_render_png_file: path");
        file.write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        // Reached only when the write has not thrown; a failed write leaves through guarded
        // without a commit.
        file.commit();
        return BOXKIT_OK;
    });
}

}  // extern "C"
