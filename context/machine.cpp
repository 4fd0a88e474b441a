/*
 * Builds a machine, either a simulated PC or one backed by the host, and runs routines, builtins
 * and whole scripts on it. build checks the configuration and sets two pointers that the rest
 * relies on: pc_, which routines are run against, and screen_, the simulated PC that builtins,
 * keyboard flags and handlers use. The running methods take a Claim, which marks the calling
 * thread as the machine's owner. Hooks carries events of a running script back to the recorder,
 * the sleep and key handlers and the host's screen. Failures become a MachineError with a status,
 * and currentFailure turns whatever was thrown into a status and a line of text.
 */
#include <boxkit/context/machine.hpp>

#include <boxkit/context/values.hpp>

#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#if BOXKIT_HOST
#include <boxkit/pc/host/dosdrives.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#else
// A build without the host's back ends (WebAssembly): the simulated PC alone.
namespace boxkit {
// An empty but complete type lets host_ be tested and destroyed by code that both builds share. No
// object of it is made here, since build refuses the host machine in such a build.
class HostPc {};
}
#endif
#include <boxkit/pc/ascii.hpp>
#include <boxkit/pc/ioerror.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/script.hpp>

namespace boxkit {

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

// Rethrows the exception being handled to sort it by type, so it must be called from inside a
// catch block; with no exception in flight, throw ends the program. The specific types have to
// stand before std::exception, which would otherwise catch them first and report Internal.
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

// Each entry has one of its two pointers set, the routine or the builtin, and the null one tells a
// caller which way to run it. The builtin pointer refers into the list that script::builtins()
// gives, so that list must outlive the table.
std::vector<Callee> makeCallees() {
    std::vector<Callee> out;
    for (const RoutineEntry& e : routines()) out.push_back(Callee{e.name, e.routine, nullptr});
    for (const script::Builtin& b : script::builtins()) out.push_back(Callee{b.name, nullptr, &b});
    return out;
}

const std::vector<Callee>& calleeTable() {
    // Built at the first call, which the language makes safe between threads, and not changed
    // afterwards, so the spans that callees hands out stay valid.
    static const std::vector<Callee> table = makeCallees();
    return table;
}

#if BOXKIT_HOST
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
    // An empty list asks for no mapping at all, so it succeeds even in a build without DOS drives.
    if (drives.empty()) return processDirectory();
#if !BOXKIT_HOST
    throw MachineError(Status::Host, "this build has no DOS drives on host folders");
#else
    const auto mapped = parseDrives(drives);
    // A folder that is not there is the host's answer, not a malformed description.
    for (const auto& [letter, folder] : mapped) {
        // The overloads that take an error code keep a filesystem failure from escaping as an
        // exception of another type. If C=/srv/reports names a plain file, the message is "not a
        // folder: /srv/reports"; a path that cannot be examined counts as not existing.
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) continue;
        const bool exists = std::filesystem::exists(folder, ec);
        throw MachineError(Status::Host, (exists ? "not a folder: " : "no such folder: ") + folder);
    }
    // The folders were there a moment ago, but entering them can still fail. A mapping the
    // constructor rejects is the caller's error, BadArgument, while a system failure is the host's
    // answer, Host.
    try {
        return std::make_shared<DosDrives>(mapped);
    } catch (const std::invalid_argument& e) {
        throw MachineError(Status::BadArgument, e.what());
    } catch (const std::system_error& e) {
        throw MachineError(Status::Host, std::string("cannot enter ") + e.what());
    }
#endif
}

std::shared_ptr<DirectoryService> memoryDirectory(std::span<const std::string> folders) {
    // All the folders are checked before the tree is made: "/reports" passes, while "reports" and
    // the empty string are refused.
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
    // Threads alive at the same time have distinct copies and so distinct addresses. An address is
    // never null, which leaves 0 free to mean that nobody owns the machine.
    static thread_local char token;
    return reinterpret_cast<uintptr_t>(&token);
}

}  // namespace

std::span<const Callee> callees() noexcept { return calleeTable(); }

const Callee* findCallee(std::string_view name) noexcept {
    return findByName(callees(), name);
}

// The buffer needs room for len + 1 bytes, as a zero is written after the text. The length test
// allows a null pointer with length 0, which memcpy does not permit, and the source must not
// overlap the buffer.
void FixedResult::retStr(const uint8_t* bytes, uint16_t len) noexcept {
    kind_ = Kind::Character;
    if (len != 0) std::memcpy(bytes_.get(), bytes, len);
    bytes_[len] = 0;
    len_ = len;
}

Value FixedResult::value() const {
    switch (kind_) {
        case Kind::Integer: return Value::number(int32_t{scalar_});
        case Kind::Logical: return Value::logical(scalar_ != 0);
        case Kind::Character:
            // The length comes from len_ and not from the closing zero, so zero bytes inside the
            // text survive.
            return Value::string(std::string_view(reinterpret_cast<const char*>(bytes_.get()), len_));
        case Kind::Nil: break;
    }
    return {};
}

// What a script run on the machine tells it: the routines entered, SLEEP and INKEY.
class Machine::Hooks final : public script::Observer {
public:
    // Keeps a reference and reads the machine's members at each event, because the hooks are made
    // in Machine's constructor, before build sets host_ and before handlers are installed.
    explicit Hooks(Machine& m) : m_(m) {}
    // The host's screen shows what the statements before changed, builtins' changes too.
    void statementStarted(const script::Statement&) override {
        showHostScreen(m_.host_.get());
    }
    void routineEntered(std::string_view name, script::SourcePos at) override {
        if (m_.recorder_ != nullptr) m_.recorder_->record(callEvent(name.data(), name.size(), at.line));
    }
    void routineReturned(std::string_view, script::SourcePos, std::span<const Argument>,
                         const Value&) override {
        showHostScreen(m_.host_.get());
    }
    void slept(uint64_t milliseconds) override {
        // With no handler installed, a sleep returns at once; in the same way keyWanted answers 0.
        if (m_.sleep_) m_.sleep_(milliseconds);
    }
    int keyWanted() override { return m_.key_ ? m_.key_() : 0; }

private:
    Machine& m_;
};

// Takes the machine by swapping owner_ from 0 to this thread's token in one atomic step, so two
// threads cannot both succeed. It does not wait: a machine in use gives Busy.
Machine::Claim::Claim(Machine& m, const char* what, Kind kind) : m_(m) {
    uintptr_t expected = 0;
    const uintptr_t me = threadToken();
    if (m.owner_.compare_exchange_strong(expected, me, std::memory_order_acquire)) return;
    // A failed exchange has written the current owner into expected. If that is this thread, a
    // callback is calling back in, which only a Nested claim may do; nested_ tells such a claim
    // apart from the outer one that really took owner_.
    if (expected == me && kind == Kind::Nested) {
        nested_ = true;
        return;
    }
    const std::string who = what != nullptr ? std::string(what) + ": " : std::string();
    if (expected == me)
        throw MachineError(Status::Busy, who + "the PC is inside a call (from one of its callbacks)");
    throw MachineError(Status::Busy, who + "the PC is in use by another thread");
}

Machine::Machine() : hooks_(std::make_unique<Hooks>(*this)) {}
// Defined here because destroying the hooks needs the complete Hooks type, which exists only in
// this source.
Machine::~Machine() = default;

// Checks the settings and makes the directory before the machine, so a bad folder or drive is
// reported before a host PC is set up.
std::unique_ptr<Machine> Machine::build(const MachineConfig& config) {
    using P = MachineConfig::Printers;
    using D = MachineConfig::Directory;
    const bool host = config.kind == MachineConfig::Kind::Host;
    if (!host && (config.printers == P::Cups || config.printers == P::Lp))
        throw MachineError(Status::BadArgument, "the host's printers need the host machine");
    checkPrinterCount(config.simulatedPrinters.size());

    std::shared_ptr<DirectoryService> dir;
    switch (config.directory) {
        // Default means the in-memory tree, for a host machine too; the process's directory has to
        // be asked for.
        case D::Default:
        case D::Memory: dir = memoryDirectory(config.folders); break;
        case D::Process: dir = processDirectory(); break;
        case D::Drives: dir = hostDirectory(config.drives); break;
    }

    auto m = std::unique_ptr<Machine>(new Machine());
    if (host) {
#if !BOXKIT_HOST
        throw MachineError(Status::Host, "this build has no host machine");
#else
        m->host_ = std::make_unique<HostPc>();
        HostSetup setup;
        // Lp and Simulated are taken as given; the remaining settings, Default included, select
        // Cups.
        setup.printers = config.printers == P::Lp ? HostSetup::PrinterSource::Lp
                         : config.printers == P::Simulated ? HostSetup::PrinterSource::Simulated
                                                         : HostSetup::PrinterSource::Cups;
        setup.simulatedPrinters = config.simulatedPrinters;
        setup.realLocks = config.realLocks;
        configure(*m->host_, setup);
        attachHostScreen(*m->host_);
        // On a host machine the two pointers differ: screen_ is the simulated PC inside the host
        // PC, and pc_ is the host PC itself. On a simulated machine both point to the same object.
        m->screen_ = &m->host_->sim();
        m->pc_ = m->host_.get();
#endif
    } else {
        m->sim_ = std::make_unique<SimPc>();
        m->sim_->setPrinters(config.simulatedPrinters);
        m->screen_ = m->sim_.get();
        m->pc_ = m->sim_.get();
    }
    // This and the two calls after it go through screen_, so they must follow the branch that sets
    // it.
    m->useDirectory(std::move(dir));
    m->screen_->setMode(config.mode);
    m->setTurnNanoseconds(config.ringNs, config.cellNs);
    return m;
}

// The machine, the screen and the host PC hold the same directory object, so a change of current
// directory made through one is seen by the others. It takes no claim itself; callers on a
// finished machine must hold one.
void Machine::useDirectory(std::shared_ptr<DirectoryService> dir) {
    dir_ = std::move(dir);
    screen_->setDirectory(dir_);
#if BOXKIT_HOST
    if (host_) host_->setDirectory(dir_);
#endif
}

uint8_t Machine::keyboardFlags() const {
    uint8_t byte = screen_->keyboardFlags().load();
#if BOXKIT_HOST
    if (host_ != nullptr) {
        if (LockKeys* keys = host_->lockKeys()) {
            const uint8_t carried = keys->handles();
            // Bits the host's lock keys handle come from the host, the rest from the simulated
            // byte. With byte 0x70, carried 0x60 and locks 0x20, 0x10 is kept and 0x20 added,
            // giving 0x30.
            byte = static_cast<uint8_t>((byte & ~carried) | (keys->locks() & carried));
        }
    }
#endif
    return byte;
}

// Stores the simulated byte only; bits that the host's lock keys carry are still read from the
// host by keyboardFlags.
void Machine::setKeyboardFlags(uint8_t flags) noexcept { screen_->keyboardFlags().store(flags); }

std::string Machine::currentDirectory() const { return dir_->current(); }

void Machine::setPrinters(std::span<const uint8_t> statuses) {
    Claim claim(*this);
    checkPrinterCount(statuses.size());
    screen_->setPrinters(std::vector<uint8_t>(statuses.begin(), statuses.end()));
#if BOXKIT_HOST
    if (host_) host_->setPrinters(nullptr);
#endif
}

void Machine::useHostPrinters(MachineConfig::Printers source) {
    Claim claim(*this);
    // host_ is also null in a build without a host machine, so this refusal covers that case too.
    if (!host_) throw MachineError(Status::BadArgument, "the host's printers need the host machine");
#if BOXKIT_HOST
    host_->setPrinters(hostPrinters(source == MachineConfig::Printers::Lp ? HostSetup::PrinterSource::Lp
                                                                        : HostSetup::PrinterSource::Cups));
#else
    (void)source;
#endif
}

void Machine::useMemoryDirectory(std::span<const std::string> folders) {
    Claim claim(*this);
    // The new directory is made before useDirectory is entered, so if a folder is refused the
    // machine keeps its old one. useHostDirectory works the same way.
    useDirectory(memoryDirectory(folders));
}

void Machine::useHostDirectory(std::span<const std::string> drives) {
    Claim claim(*this);
    useDirectory(hostDirectory(drives));
}

// The recorder is not owned: it must live until another one, or null, is attached. The screen gets
// the same pointer, so its events and the calls recorded here go to one recorder.
void Machine::attach(Recorder* recorder) noexcept {
    recorder_ = recorder;
    screen_->attach(recorder);
}

void Machine::setWaitHandler(std::function<void(WaitKind, uint32_t)> handler) {
    Claim claim(*this);
    screen_->setWaitHandler(std::move(handler));
}

void Machine::setTurnNanoseconds(uint64_t ringNs, uint64_t cellNs) noexcept {
    screen_->setTurnNanoseconds(WaitKind::Ring, ringNs);
    screen_->setTurnNanoseconds(WaitKind::Cell, cellNs);
}

void Machine::setSleepHandler(std::function<void(uint64_t)> handler) {
    Claim claim(*this);
    sleep_ = std::move(handler);
}

void Machine::setKeyHandler(std::function<int()> handler) {
    Claim claim(*this);
    key_ = std::move(handler);
}

script::Observer& Machine::hooks() noexcept { return *hooks_; }

// The unnamed Claim makes the caller show that it holds the machine. The result is reset first, so
// a routine that returns nothing does not leave the previous call's value. As the method is
// noexcept, an exception leaving the routine would end the program.
void Machine::invoke(const Claim&, Routine routine, std::string_view name, const Arg* args, uint16_t count) noexcept {
    result_.reset();
    if (recorder_ != nullptr) recorder_->record(callEvent(name.data(), name.size(), 0));
    routine(ArgList(args, count), result_, *pc_);
    showHostScreen(host_.get());
}

Value Machine::invokeBuiltin(const Claim&, const script::Builtin& builtin, std::span<const Value> args) {
    // The count must match exactly: a builtin of arity 1 given two values is refused with "takes 1
    // argument, not 2" after its name.
    if (args.size() != builtin.arity)
        throw MachineError(Status::BadArgument, std::string(builtin.name) + ": takes " + std::to_string(builtin.arity) +
                                                    (builtin.arity == 1 ? " argument" : " arguments") + ", not " +
                                                    std::to_string(args.size()));
    try {
        // Builtins get the simulated screen, not pc_, on a host machine too. Only the two error
        // types below are translated; others pass through to the caller.
        return builtin.fn(args, *screen_, hooks_.get());
    } catch (const script::BuiltinError& e) {
        throw MachineError(Status::BadArgument, std::string(builtin.name) + ": " + e.what());
    } catch (const RuntimeError& e) {
        throw MachineError(Status::BadArgument, std::string(builtin.name) + ": " + e.what());
    }
}

void Machine::runScript(const Claim&, std::string_view source, const std::string& file) {
    script::ParseOptions options;
    options.file = file;
    try {
        // The whole source is parsed before anything runs, so a syntax error leaves the machine
        // unchanged. An error while running does not undo the statements already done.
        const script::Program program = script::parse(source, options);
        script::Interpreter interpreter(*screen_, *pc_, hooks_.get());
        interpreter.run(program);
        // The hook refreshes the host's screen as each statement starts, so what the last
        // statement changed would otherwise not be shown.
        showHostScreen(host_.get());
    } catch (const script::ScriptError& e) {
        throw MachineError(Status::Script, e.what());
    }
}

}  // namespace boxkit
