/*
 * Builds a simulated or host PC from a description and runs routines, builtins and whole scripts
 * on it. A caller first takes a Claim, which marks the machine as owned by its thread, then passes
 * it to invoke, invokeBuiltin or run; the result, or a MachineError, comes back under that claim.
 * The routines work on pc_, while screen, mode and recorder live in sim_, which is the same object
 * or a part of the host PC. One directory service is shared by machine, simulated PC and host. A
 * run adds an observer that feeds recorder, trace, results and printed text.
 */
#include <boxkit/context/machine.hpp>

#include <boxkit/context/values.hpp>

#include <cstring>
#include <optional>
#include <utility>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#if BOXKIT_HOST
#include <boxkit/io/path.hpp>
#include <boxkit/pc/host/dosdrives.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#else
// A build without the host's back ends (WebAssembly): the simulated PC alone.
namespace boxkit {
// An empty but complete type, because the unique_ptr to HostPc needs one to be destroyed. In this
// build host_ stays null, since build() throws before it could be set.
class HostPc {};
}
#endif
#include <boxkit/pc/ascii.hpp>
#include <boxkit/pc/ioerror.hpp>
#include <boxkit/report/json.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/script.hpp>
#include <boxkit/runtime/shown.hpp>

namespace boxkit {

// The status table expands to one case per entry. The parameter is a plain int, so a number
// outside the enum is accepted and reaches the default.
const char* statusText(int code) noexcept {
    switch (code) {
#define BOXKIT_STATUS_TEXT(name, number, cname, text) \
    case number: return text;
        BOXKIT_STATUSES(BOXKIT_STATUS_TEXT)
#undef BOXKIT_STATUS_TEXT
        default: return "unknown status";
    }
}

const char* statusName(int code) noexcept {
    switch (code) {
#define BOXKIT_STATUS_NAME(name, number, cname, text) \
    case number: return #cname;
        BOXKIT_STATUSES(BOXKIT_STATUS_NAME)
#undef BOXKIT_STATUS_NAME
        default: return nullptr;
    }
}

// Rethrows the exception in flight to sort it by type; with none in flight the bare throw would
// terminate the process. The order of the handlers matters: the specific types derive from
// std::exception, so the general handler must follow them. The returned what() pointers belong to
// the exception the caller is still handling.
Failure currentFailure() noexcept {
    try {
        throw;
    } catch (const MachineError& e) {
        return {e.status(), e.what()};
    } catch (const script::ScriptError& e) {
        return {Status::Script, e.what()};
    } catch (const std::bad_alloc&) {
        return {Status::NoMemory, "out of memory"};
    } catch (const IoError& e) {
        return {Status::Io, e.what()};
    } catch (const std::system_error& e) {
        return {Status::Io, e.what()};
    } catch (const std::exception& e) {
        return {Status::Internal, e.what()};
    } catch (...) {
        return {Status::Internal, "unknown failure"};
    }
}

namespace {

// Fills exactly one of routine and builtin in an entry, so a caller can tell the two kinds apart
// by which pointer is set. Appending routines first fixes the indices that serve as handles.
std::vector<Callee> makeCallees() {
    std::vector<Callee> out;
    for (const RoutineEntry& e : routines()) out.push_back(Callee{e.name, e.routine, nullptr});
    for (const script::Builtin& b : script::builtins()) out.push_back(Callee{b.name, nullptr, &b});
    return out;
}

// Built on first use, under the language's guarantee that a local static is initialised once even
// with several threads. The table is const afterwards, so pointers and spans into it stay valid.
const std::vector<Callee>& calleeTable() {
    static const std::vector<Callee> table = makeCallees();
    return table;
}

#if BOXKIT_HOST
// Keeps the order of the descriptions, which matters because the first drive becomes the current
// one. The first malformed entry ends the whole parse.
std::vector<std::pair<char, std::string>> parseDrives(std::span<const std::string> drives) {
    std::vector<std::pair<char, std::string>> out;
    for (const std::string& d : drives) {
        const auto drive = parseDrive(d);
        if (!drive)
            throw MachineError(Status::BadArgument,
                               "a drive is a letter, '=' and a folder (such as C=/srv/reports), not '" + d + "'");
        out.push_back(*drive);
    }
    return out;
}
#endif

// The process's own current directory: the host's (on Windows the system's drives under DOS's
// rules), or without host back ends the process's directory as it is.
std::shared_ptr<DirectoryService> processDirectory() {
#if BOXKIT_HOST
    return systemDirectory();
#else
    return std::make_shared<HostDirectory>();
#endif
}

// The host's own screen (the Windows console) shows the simulated screen, where there is one.
void showHostScreen([[maybe_unused]] HostPc* host) noexcept {
#if BOXKIT_HOST
    if (host != nullptr) host->showScreen();
#endif
}

std::shared_ptr<DirectoryService> hostDirectory(std::span<const std::string> drives) {
    // Tested ahead of the build switch, so an empty list works even in a build that has no DOS
    // drives.
    if (drives.empty()) return processDirectory();
#if !BOXKIT_HOST
    throw MachineError(Status::Host, "this build has no DOS drives on host folders");
#else
    const auto mapped = parseDrives(drives);
    // A folder that is not there is the host's answer, not a malformed description.
    for (const auto& [letter, folder] : mapped) {
        // The error_code overloads report trouble by returning false instead of throwing. A plain
        // file fails is_directory but passes exists, giving "not a folder"; a path that cannot be
        // examined fails both and gives "no such folder".
        std::error_code ec;
        if (std::filesystem::is_directory(pathOf(folder), ec)) continue;
        const bool exists = std::filesystem::exists(pathOf(folder), ec);
        throw MachineError(Status::Host, (exists ? "not a folder: " : "no such folder: ") + folder);
    }
    // Sorts what the constructor throws: an invalid_argument is the caller's mistake and becomes
    // BadArgument, a system_error is the host's refusal and becomes Host.
    try {
        return std::make_shared<DosDrives>(mapped);
    } catch (const std::invalid_argument& e) {
        throw MachineError(Status::BadArgument, e.what());
    } catch (const std::system_error& e) {
        throw MachineError(Status::Host, std::string("cannot enter ") + e.what());
    }
#endif
}

// Checks all the folders before making the tree. The test for an empty string must come first, as
// it has no first character to compare. An empty list is accepted and adds nothing.
std::shared_ptr<DirectoryService> memoryDirectory(std::span<const std::string> folders) {
    for (const std::string& f : folders)
        if (f.empty() || f[0] != '/') throw MachineError(Status::BadArgument, "folder '" + f + "' is not absolute");
    auto tree = std::make_shared<MemoryDirectory>();
    for (const std::string& f : folders) tree->add(f);
    return tree;
}

void checkPrinterCount(size_t n) {
    if (n > 3) throw MachineError(Status::BadArgument, "at most 3 printers, not " + std::to_string(n));
}

// A token that names the calling thread while it lives.
uintptr_t threadToken() noexcept {
    // Its value is never read; its address is the token. Live threads have distinct addresses for
    // it, and an address is not 0, which owner_ uses for "free".
    static thread_local char token;
    return reinterpret_cast<uintptr_t>(&token);
}

}  // namespace

std::span<const Callee> callees() noexcept { return calleeTable(); }

MachineError unknownCallee(std::string_view name) {
    return MachineError(Status::UnknownName, "unknown routine '" + echoed(name) + "'");
}

const Callee* findCallee(std::string_view name) noexcept {
    return findByName(callees(), name);
}

// The buffer holds 65536 bytes, so the largest len, 65535, still leaves index 65535 for the zero
// byte. With len 0 the copy is skipped, so bytes may then be null. The source must not overlap
// this buffer, since memcpy does not allow it.
void FixedResult::retStr(const uint8_t* bytes, uint16_t len) noexcept {
    kind_ = Kind::Character;
    if (len != 0) std::memcpy(bytes_.get(), bytes, len);
    bytes_[len] = 0;
    len_ = len;
}

// Reads the field that kind_ selects; the others may hold leftovers from earlier calls, because
// reset() changes the kind alone. A string is taken by length, so zero bytes inside it survive.
Value FixedResult::value() const {
    switch (kind_) {
        case Kind::Integer: return Value::number(int32_t{scalar_});
        case Kind::Logical: return Value::logical(scalar_ != 0);
        case Kind::Character:
            return Value::string(std::string_view(reinterpret_cast<const char*>(bytes_.get()), len_));
        case Kind::Nil: break;
    }
    return {};
}

namespace {

// A run's trace beside the machine's own recorder: each event to both.
class BothRecorders final : public Recorder {
public:
    // Holds references, so both recorders must outlive this object; run() arranges that by the
    // order of its locals.
    BothRecorders(Recorder& a, Recorder& b) : a_(a), b_(b) {}
    void record(const EventView& e) noexcept override {
        a_.record(e);
        b_.record(e);
    }

private:
    Recorder& a_;
    Recorder& b_;
};

}  // namespace

// What a script run on the machine tells it, in order: the recorder hears each routine entered,
// the host's screen shows what each statement changed, the report's parts are gathered, and
// then the front end's watcher is told the same.
class Machine::RunObserver final : public script::Observer {
public:
    RunObserver(Machine& m, const ScriptRun& run, report::TraceWriter* trace)
        : m_(m), trace_(trace), results_(run.results), printed_(run.printed), charset_(run.charset),
          watcher_(run.watcher) {}

    void statementStarted(const script::Statement& s) override {
        // Shown as a statement starts, this is the screen the previous statement left. The last
        // statement has no successor, so run() shows the screen once more after the interpreter
        // returns.
        showHostScreen(m_.host_.get());
        if (watcher_) watcher_->statementStarted(s);
    }
    void routineEntered(std::string_view name, script::SourcePos at) override {
        // Told directly to the machine's recorder and to the trace, not through the screen's
        // recorder, so neither hears the entry twice. The event carries the script's line, where
        // invoke() gives 0.
        const EventView entered = callEvent(name.data(), name.size(), at.line);
        if (m_.recorder_ != nullptr) m_.recorder_->record(entered);
        if (trace_) trace_->record(entered);
        if (watcher_) watcher_->routineEntered(name, at);
    }
    // The report takes a call's result, never its arguments.
    bool seesArguments() const override { return watcher_ != nullptr && watcher_->seesArguments(); }
    void routineReturned(std::string_view name, script::SourcePos at, std::span<const Argument> args,
                         const Value& result) override {
        showHostScreen(m_.host_.get());
        if (watcher_) watcher_->routineReturned(name, at, args, result);
    }
    void callResult(const script::Statement& s, std::string_view name, const Value& result) override {
        // The exchange yields true for the first result and false from then on, so commas fall
        // between results: three calls write r1,r2,r3 with no leading or trailing comma.
        if (results_) {
            if (!std::exchange(firstResult_, false)) results_->put(',');
            report::writeResultJson(*results_, s.pos.line, name, result);
        }
        if (watcher_) watcher_->callResult(s, name, result);
    }
    void printed(const script::Statement& s, const Value& value) override {
        if (printed_) {
            script::writeValueText(*printed_, value, charset_);
            printed_->put('\n');
        }
        if (watcher_) watcher_->printed(s, value);
    }

private:
    Machine& m_;
    report::TraceWriter* trace_;
    Sink* results_;
    Sink* printed_;
    Charset charset_;
    script::Observer* watcher_;
    bool firstResult_ = true;
};

// Swaps owner_ from 0 to this thread's token in one atomic step; acquire pairs with the release in
// the destructor, so a new owner sees what the last one wrote. On failure, expected holds the
// present owner, which tells a callback on this thread from another thread. A nested claim sets
// nested_, so its destructor leaves the outer claim alone. If the constructor throws, no
// destructor runs and the owner is untouched.
Machine::Claim::Claim(Machine& m, const char* what, Kind kind) : m_(m) {
    uintptr_t expected = 0;
    const uintptr_t me = threadToken();
    if (m.owner_.compare_exchange_strong(expected, me, std::memory_order_acquire)) return;
    if (expected == me && kind == Kind::Nested) {
        nested_ = true;
        return;
    }
    const std::string who = what != nullptr ? std::string(what) + ": " : std::string();
    if (expected == me)
        throw MachineError(Status::Busy, who + "the PC is inside a call (from one of its callbacks)");
    throw MachineError(Status::Busy, who + "the PC is in use by another thread");
}

// Both are defined here because HostPc is only declared in the header, and destroying host_ needs
// the complete type.
Machine::Machine() = default;
Machine::~Machine() = default;

// Checks printers and screen size before making the directory service, since one on drives moves
// the process into a folder; a description refused by those checks leaves the process where it
// was. The machine comes after that, held by a unique_ptr, so a later throw frees it.
std::unique_ptr<Machine> Machine::build(const MachineConfig& config) {
    using P = MachineConfig::Printers;
    using D = MachineConfig::Directory;
    const bool host = config.kind == MachineConfig::Kind::Host;
    if (!host && (config.printers == P::Cups || config.printers == P::Lp))
        throw MachineError(Status::BadArgument, "the host's printers need the host machine");
    checkPrinterCount(config.simulatedPrinters.size());
    if (!config.screen.empty() && config.screen.size() != screenBytes)
        throw MachineError(Status::BadArgument, "a screen is 4000 bytes, not " + std::to_string(config.screen.size()));

    std::shared_ptr<DirectoryService> dir;
    switch (config.directory) {
        // Default shares this case, so folders given without naming a directory kind are still
        // added to the in-memory tree.
        case D::Default:
        case D::Memory: dir = memoryDirectory(config.folders); break;
        case D::Process: dir = processDirectory(); break;
        case D::Drives: dir = hostDirectory(config.drives); break;
    }

    // The constructor is private, which std::make_unique cannot reach.
    auto m = std::unique_ptr<Machine>(new Machine());
    if (host) {
#if !BOXKIT_HOST
        throw MachineError(Status::Host, "this build has no host machine");
#else
        m->host_ = std::make_unique<HostPc>();
        m->host_->sim().setPrinters(config.simulatedPrinters);
        // Anything but Simulated picks a host source here: Lp gives Lp, while Cups and Default
        // both give Cups.
        if (config.printers != P::Simulated)
            m->host_->setPrinters(hostPrinters(config.printers == P::Lp ? PrinterSource::Lp : PrinterSource::Cups));
        m->host_->setLockKeys(config.realLocks ? detectLockKeys() : nullptr);
        attachHostScreen(*m->host_);
        // sim_ points inside the host PC and pc_ at the whole of it, so both are valid as long as
        // host_ is.
        m->sim_ = &m->host_->sim();
        m->pc_ = m->host_.get();
#endif
    } else {
        m->ownedSim_ = std::make_unique<SimPc>();
        m->ownedSim_->setPrinters(config.simulatedPrinters);
        m->sim_ = m->ownedSim_.get();
        m->pc_ = m->ownedSim_.get();
    }
    // Must follow the choice of sim_, which useDirectory dereferences.
    m->useDirectory(std::move(dir));
    m->sim_->setMode(config.mode);
    m->sim_->keyboardFlags().store(config.kbflags);
    // The size was checked above, so this copies exactly screenBytes, into the segment that
    // belongs to the configured mode. string::copy adds no terminating zero.
    if (!config.screen.empty()) config.screen.copy(reinterpret_cast<char*>(m->sim_->videoMemory(segmentFor(config.mode))), screenBytes);
    m->setTurnNanoseconds(config.ringNs, config.cellNs);
    return m;
}

// Machine, simulated PC and host PC must hold the same service, or CDIR and CURDIR would disagree;
// change the directory through here.
void Machine::useDirectory(std::shared_ptr<DirectoryService> dir) {
    dir_ = std::move(dir);
    sim_->setDirectory(dir_);
#if BOXKIT_HOST
    if (host_) host_->setDirectory(dir_);
#endif
}

uint8_t Machine::keyboardFlags() const {
    uint8_t byte = sim_->keyboardFlags().load();
#if BOXKIT_HOST
    if (host_ != nullptr) {
        if (LockKeys* keys = host_->lockKeys()) {
            // carried masks the bits the real keyboard answers for; the rest stay simulated. With
            // byte 0x70, carried 0x40 and locks 0x00, the result is 0x30: the real keyboard clears
            // 0x40 and 0x30 is kept.
            const uint8_t carried = keys->handles();
            byte = static_cast<uint8_t>((byte & ~carried) | (keys->locks() & carried));
        }
    }
#endif
    return byte;
}

void Machine::setKeyboardFlags(uint8_t flags) noexcept { sim_->keyboardFlags().store(flags); }

std::string Machine::currentDirectory() const { return dir_->current(); }

void Machine::setPrinters(std::span<const uint8_t> statuses) {
    Claim claim(*this);
    // The count is checked before anything changes, so a refused list leaves the printers as they
    // were.
    checkPrinterCount(statuses.size());
    sim_->setPrinters(std::vector<uint8_t>(statuses.begin(), statuses.end()));
#if BOXKIT_HOST
    if (host_) host_->setPrinters(nullptr);
#endif
}

void Machine::useHostPrinters(MachineConfig::Printers source) {
    Claim claim(*this);
    if (!host_) throw MachineError(Status::BadArgument, "the host's printers need the host machine");
#if BOXKIT_HOST
    // As in build(), a source other than Lp means Cups, Default and Simulated included.
    host_->setPrinters(hostPrinters(source == MachineConfig::Printers::Lp ? PrinterSource::Lp : PrinterSource::Cups));
#else
    (void)source;
#endif
}

void Machine::useMemoryDirectory(std::span<const std::string> folders) {
    Claim claim(*this);
    // The new tree is made in full before it replaces the old one, so a refused folder leaves the
    // current service in place.
    useDirectory(memoryDirectory(folders));
}

void Machine::useHostDirectory(std::span<const std::string> drives) {
    Claim claim(*this);
    useDirectory(hostDirectory(drives));
}

// Kept in two places: recorder_ is told of routine entries by this class, and the screen's copy
// receives what the simulated PC records.
void Machine::attach(Recorder* recorder) noexcept {
    recorder_ = recorder;
    sim_->attach(recorder);
}

void Machine::setWaitHandler(std::function<void(WaitKind, uint32_t)> handler) {
    Claim claim(*this);
    sim_->setWaitHandler(std::move(handler));
}

void Machine::setTurnNanoseconds(uint64_t ringNs, uint64_t cellNs) noexcept {
    sim_->setTurnNanoseconds(WaitKind::Ring, ringNs);
    sim_->setTurnNanoseconds(WaitKind::Cell, cellNs);
}

void Machine::setSleepHandler(std::function<void(uint64_t)> handler) {
    // A sole claim, so a handler running inside a call or script gets Busy instead of replacing
    // the function that is executing.
    Claim claim(*this);
    sleep_ = std::move(handler);
}

void Machine::setKeyHandler(std::function<int()> handler) {
    Claim claim(*this);
    key_ = std::move(handler);
}

void Machine::sleep(uint64_t milliseconds) {
    // Calling an empty std::function would throw, so a missing handler means no wait.
    if (sleep_) sleep_(milliseconds);
}

int Machine::key() { return key_ ? key_() : 0; }

// The reset comes first so that a routine that sets nothing leaves Nil, not the previous call's
// result. The entry is recorded before the routine runs and so precedes its own events. As this is
// noexcept, an exception escaping the routine or a hook it calls ends the process.
void Machine::invoke(const Claim&, Routine routine, std::string_view name, const Arg* args, uint16_t count) noexcept {
    result_.reset();
    if (recorder_ != nullptr) recorder_->record(callEvent(name.data(), name.size(), 0));
    routine(ArgList(args, count), result_, *pc_);
    showHostScreen(host_.get());
}

Value Machine::invokeBuiltin(const Claim&, const script::Builtin& builtin, std::span<const Value> args) {
    // Checked before the call, so the builtin can rely on its argument count. Two values for an
    // arity of 1 give "NAME: takes 1 argument, not 2".
    if (args.size() != builtin.arity)
        throw MachineError(Status::BadArgument, std::string(builtin.name) + ": takes " + std::to_string(builtin.arity) +
                                                    (builtin.arity == 1 ? " argument" : " arguments") + ", not " +
                                                    std::to_string(args.size()));
    try {
        // The machine passes itself as the Waits object, which is how SLEEP and INKEY reach the
        // handlers. The two error types caught below become BadArgument; other exceptions, such as
        // a handler's own, pass through.
        return builtin.fn(args, *sim_, this);
    } catch (const script::BuiltinError& e) {
        throw MachineError(Status::BadArgument, std::string(builtin.name) + ": " + e.what());
    } catch (const RuntimeError& e) {
        throw MachineError(Status::BadArgument, std::string(builtin.name) + ": " + e.what());
    }
}

void Machine::run(const Claim&, std::string_view source, const ScriptRun& run) {
    // The trace is recorded beside the recorder the screen has, which has it again however the
    // run ends.
    Recorder* const before = sim_->recorder();
    std::optional<report::TraceWriter> trace;
    std::optional<BothRecorders> both;
    if (run.trace != nullptr) {
        trace.emplace(*run.trace);
        // With a recorder already on the screen both are fed, the trace first; otherwise the trace
        // is attached alone.
        if (before != nullptr) both.emplace(*trace, *before);
        sim_->attach(both ? static_cast<Recorder*>(&*both) : &*trace);
    }
    // Declared after trace and both, so it is destroyed before them: the screen has its old
    // recorder back before the ones it pointed to are gone, also when an exception unwinds the
    // run.
    struct Restore {
        SimPc& screen;
        Recorder* recorder;
        ~Restore() { screen.attach(recorder); }
    } restore{*sim_, before};
    RunObserver observer(*this, run, trace ? &*trace : nullptr);
    script::ParseOptions options;
    options.file = run.file;
    try {
        // The whole source is parsed before the interpreter exists, so a syntax error leaves the
        // machine's state unchanged by the script.
        const script::Program program = script::parse(source, options);
        script::Interpreter interpreter(*sim_, *pc_, &observer, this);
        interpreter.run(program);
        showHostScreen(host_.get());
    } catch (const script::ScriptError& e) {
        throw MachineError(Status::Script, e.what());
    }
    // Recording is noexcept and cannot report a failed write as it happens, so a failure the trace
    // kept is raised here. A script error leaves earlier and takes precedence.
    if (trace) trace->rethrowFailure();
}

void Machine::runScript(const Claim& claim, std::string_view source, const std::string& file) {
    ScriptRun gather;
    gather.file = file;
    run(claim, source, gather);
}

// Takes no claim, and reads the keyboard byte and directory at this moment, so call it after run()
// and before anything else changes the machine. The two splices copy the gathered parts into the
// report while it is written. They capture by reference and must not outlive this call. The trace
// splice dereferences run.trace and is therefore passed on only when that is set; absent results
// add nothing.
void Machine::writeReport(Sink& out, const ScriptRun& run) {
    const report::MachineState state{keyboardFlags(), currentDirectory()};
    const report::Splice results = [&](Sink& sink) {
        if (run.results != nullptr) copy(*run.results->reader(), sink);
    };
    const report::Splice trace = [&](Sink& sink) { report::writeTraceJson(sink, *run.trace->reader()); };
    report::writeRunJson(out, *sim_, state, results, run.trace != nullptr ? &trace : nullptr);
}

}  // namespace boxkit
