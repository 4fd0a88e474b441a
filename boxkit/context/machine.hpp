// The machine that every front end stands on: the tool, the C interface and through it Python,
// the Lua module and the npm package. It is built from one description (MachineConfig) and owns
// the simulated PC, the host back ends when the machine is the host, and the one directory
// service that both the routines (CDIR) and the script (CURDIR) see; it calls the routines and
// the script's builtins by name, runs whole scripts and writes their reports, guards against
// being re-entered or used from two threads at once, and carries the recorder, wait, sleep and
// key hooks.
//
// A front end converts its language's values and presents results; it never builds the machine,
// checks a limit or merges the lock keys by its own rules.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/callif/arglist.hpp>
#include <boxkit/io/sink.hpp>
#include <boxkit/context/limits.hpp>
#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/pc.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/charset.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/runtime/value.hpp>
#include <boxkit/script/builtins.hpp>

namespace boxkit {

class HostPc;

namespace script {
struct Builtin;
class Observer;
}

// The one description of a machine, from which every front end builds it: which machine, its
// printers and directory service, and how it starts (mode, keyboard byte, screen, pacing).
struct MachineConfig {
    enum class Kind : uint8_t { Sim, Host };
    // Default: none on the simulated PC, the print system's on the host.
    enum class Printers : uint8_t { Default, Simulated, Cups, Lp };
    // Default: an in-memory tree holding only its root, so that CDIR never moves the embedding
    // process. Process: the process's own current directory. Drives: DOS drives on folders.
    enum class Directory : uint8_t { Default, Memory, Process, Drives };

    Kind kind = Kind::Sim;
    Printers printers = Printers::Default;
    std::vector<uint8_t> simulatedPrinters;  // Simulated: the status bytes, at most three
    Directory directory = Directory::Default;
    std::vector<std::string> folders;        // Memory: absolute folders, '/' as separator
    std::vector<std::string> drives;         // Drives: "C=FOLDER", the first the current drive
    bool realLocks = true;                   // Host: the keyboard's own lock keys when reachable
    uint8_t mode = 3;
    uint8_t kbflags = 0;                     // the keyboard status byte's simulated bits
    std::string screen;                      // empty (blank), or 4000 bytes for the mode's segment
    uint64_t ringNs = 0;                     // real time a turn of each kind takes
    uint64_t cellNs = 0;
};

// A script run on the machine, as `boxkit run` runs it, and what it gathers for its report; each
// part is optional. The scratch sinks belong to the caller, which chooses where they keep their
// bytes (a Spool keeps memory flat).
struct ScriptRun {
    std::string file = "<script>";  // the name messages give the script
    Scratch* results = nullptr;     // the JSON report's results, written as each call returns
    Scratch* trace = nullptr;       // the trace of what the routines did, in its compact form
    Sink* printed = nullptr;        // the text of the values that ? statements print, one a line
    Charset charset = Charset::Utf8;  // of printed
    // The front end's own observer (a live view's, a call file's), told of each step after the
    // run's own; it may refuse a routine's call as the runtime would. Null: none.
    script::Observer* watcher = nullptr;
};

// Something callable by name: a routine of the runtime's table or a builtin of the script.
struct Callee {
    std::string_view name;                     // upper case
    Routine routine = nullptr;                 // a routine, or
    const script::Builtin* builtin = nullptr;  // a builtin
};

// Every routine, then every builtin, in a fixed order; an index is a handle that stays.
std::span<const Callee> callees() noexcept;
// The callee of that name in any case; null when there is none (a name holding a zero byte
// names none).
const Callee* findCallee(std::string_view name) noexcept;
// The refusal of a name that names no callee, as every front end words it: UnknownName,
// "unknown routine 'NAME'" with the name echoed short and escaped.
MachineError unknownCallee(std::string_view name);

// The result a routine sets, kept without allocating: the last retInt, retLogical or retStr
// wins, and a string's bytes are followed by a zero byte.
class FixedResult final : public CallResult {
public:
    enum class Kind : uint8_t { Nil, Integer, Logical, Character };
    FixedResult() : bytes_(new uint8_t[Limits::maxString + 1]) { bytes_[0] = 0; }

    void reset() noexcept { kind_ = Kind::Nil; }
    void retInt(int16_t v) noexcept override {
        kind_ = Kind::Integer;
        scalar_ = v;
    }
    void retLogical(int16_t f) noexcept override {
        kind_ = Kind::Logical;
        scalar_ = f != 0 ? 1 : 0;
    }
    void retStr(const uint8_t* bytes, uint16_t len) noexcept override;

    Kind kind() const noexcept { return kind_; }
    int16_t scalar() const noexcept { return scalar_; }
    const uint8_t* bytes() const noexcept { return bytes_.get(); }
    uint16_t length() const noexcept { return len_; }
    // The same as a runtime value.
    Value value() const;

private:
    Kind kind_ = Kind::Nil;
    int16_t scalar_ = 0;
    uint16_t len_ = 0;
    std::unique_ptr<uint8_t[]> bytes_;
};

// The machine is what its builtins' SLEEP and INKEY wait on: its sleep and key handlers.
class Machine final : public script::Waits {
public:
    // The machine claimed for one call on this thread, from before its arguments are laid out
    // until its result is read; released on destruction. Calls take a claim as proof. Throws
    // MachineError Busy with a message that says whether the machine is inside a call on this
    // thread (one of its callbacks) or in use by another thread.
    // A Nested claim is also taken by the thread that holds the machine already (a callback
    // changing what callbacks may change) and then leaves the outer claim in place.
    class Claim {
    public:
        enum class Kind : uint8_t { Sole, Nested };
        explicit Claim(Machine& m, const char* what = nullptr, Kind kind = Kind::Sole);
        ~Claim() {
            if (!nested_) m_.owner_.store(0, std::memory_order_release);
        }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        Machine& m_;
        bool nested_ = false;
    };


    // Builds the machine described. Throws MachineError: BadArgument for a description that
    // cannot be (a malformed drive, more than three printers, host printers on the simulated
    // PC, a folder not absolute, a screen not of 4000 bytes), Host when the host refuses (a
    // drive's folder that is missing or cannot be entered). With drives the process enters the
    // current drive's folder.
    static std::unique_ptr<Machine> build(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The simulated PC that holds the screen (video memory, mode, recorder, pacing), and the PC
    // the routines run on: that same SimPc, or the host PC around it.
    SimPc& sim() noexcept { return *sim_; }
    const SimPc& sim() const noexcept { return *sim_; }
    Pc& pc() noexcept { return *pc_; }
    bool isHost() const noexcept { return host_ != nullptr; }

    // The keyboard status byte as the machine has it: the simulated byte, with the lock bits
    // that the host's keyboard carries read from the host. Setting it sets the simulated bits.
    uint8_t keyboardFlags() const;
    void setKeyboardFlags(uint8_t flags) noexcept;
    // The current directory of the directory service: the in-memory path, the host folder, or
    // with drives the current drive's DOS path ("C:\REPORTS").
    std::string currentDirectory() const;

    // Changes of machine; each throws MachineError as build() does, and Busy during a call.
    void setPrinters(std::span<const uint8_t> statuses);
    void useHostPrinters(MachineConfig::Printers source);
    void useMemoryDirectory(std::span<const std::string> folders);
    // No drives: the process's own current directory.
    void useHostDirectory(std::span<const std::string> drives);

    // The recorder told of everything the routines do (null: none).
    void attach(Recorder* recorder) noexcept;
    Recorder* recorder() const noexcept { return recorder_; }
    // Told of each busy-wait that costs turns, instead of spending time in it (empty: the
    // turn durations). Waits of no turns reach only a recorder. Throws Busy during a call.
    void setWaitHandler(std::function<void(WaitKind, uint32_t)> handler);
    void setTurnNanoseconds(uint64_t ringNs, uint64_t cellNs) noexcept;
    // SLEEP(ms) and INKEY(): by default SLEEP returns at once and INKEY gives 0 (no key will
    // come). Throw Busy during a call.
    void setSleepHandler(std::function<void(uint64_t)> handler);
    void setKeyHandler(std::function<int()> handler);
    // What SLEEP and INKEY call: the handlers. A handler may throw to stop a run; the
    // exception leaves the call or the script as it is.
    void sleep(uint64_t milliseconds) override;
    int key() override;

    // Runs a routine on the arguments laid out as views; the result stays in result() until the
    // next call.
    void invoke(const Claim& claim, Routine routine, std::string_view name, const Arg* args, uint16_t count) noexcept;
    const FixedResult& result() const noexcept { return result_; }
    // Runs a builtin on runtime values. Throws MachineError: BadArgument for arguments it cannot
    // take (the message names the builtin).
    Value invokeBuiltin(const Claim& claim, const script::Builtin& builtin, std::span<const Value> args);
    // Runs a whole script as `boxkit run` does: parsed and checked as a whole, then run on the
    // machine, its routines told to the recorder as they are entered, SLEEP and INKEY waiting on
    // the handlers, and the parts that run asks for gathered. Throws MachineError Script
    // ("FILE:LINE:COLUMN: message"; a runtime error after the statements before it have run);
    // what a sink, a handler or the watcher throws leaves the run as it is.
    void run(const Claim& claim, std::string_view source, const ScriptRun& run);
    // The same, gathering nothing.
    void runScript(const Claim& claim, std::string_view source, const std::string& file);
    // Writes the JSON report of a run that gathered results (and with them, if it gathered one,
    // the trace): the screen and machine as they are now, then what the run gathered.
    void writeReport(Sink& out, const ScriptRun& run);

private:
    class RunObserver;
    Machine();
    void useDirectory(std::shared_ptr<DirectoryService> dir);

    std::unique_ptr<HostPc> host_;
    std::unique_ptr<SimPc> ownedSim_;
    SimPc* sim_ = nullptr;
    Pc* pc_ = nullptr;
    std::shared_ptr<DirectoryService> dir_;
    Recorder* recorder_ = nullptr;
    FixedResult result_;
    std::function<void(uint64_t)> sleep_;
    std::function<int()> key_;
    std::atomic<uintptr_t> owner_{0};  // the claiming thread's token; 0 when free
};

}  // namespace boxkit
