// The machine that every front end stands on: the tool, the C interface and through it Python,
// and the Lua module. It owns the simulated PC, the host back ends when the machine is the host,
// and the one directory service that both the routines (CDIR) and the script (CURDIR) see; it
// calls the routines and the script's builtins by name, guards against being re-entered or used
// from two threads at once, and carries the recorder, wait, sleep and key hooks.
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
#include <boxkit/context/limits.hpp>
#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/pc.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/runtime/value.hpp>

namespace boxkit {

class HostPc;

namespace script {
struct Builtin;
class Observer;
}

// One description of a machine, from which every front end builds it.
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
    uint64_t ringNs = 0;                     // real time a turn of each kind takes
    uint64_t cellNs = 0;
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

class Machine {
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
    // PC, a folder not absolute), Host when the host refuses (a drive's folder that is missing or cannot be
    // entered). With drives the process enters the current drive's folder.
    static std::unique_ptr<Machine> build(const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The simulated PC that holds the screen (video memory, mode, recorder, pacing), and the PC
    // the routines run on: that same SimPc, or the host PC around it.
    SimPc& screen() noexcept { return *screen_; }
    const SimPc& screen() const noexcept { return *screen_; }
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

    // Runs a routine on the arguments laid out as views; the result stays in result() until the
    // next call.
    void invoke(const Claim& claim, Routine routine, std::string_view name, const Arg* args, uint16_t count) noexcept;
    const FixedResult& result() const noexcept { return result_; }
    // Runs a builtin on runtime values. Throws MachineError: BadArgument for arguments it cannot
    // take (the message names the builtin).
    Value invokeBuiltin(const Claim& claim, const script::Builtin& builtin, std::span<const Value> args);
    // Runs a whole script as `boxkit run` does, its routines told to the recorder as they are
    // entered. Throws MachineError Script ("FILE:LINE:COLUMN: message").
    void runScript(const Claim& claim, std::string_view source, const std::string& file);

    // The hooks as a script's observer sees them, for front ends that run an interpreter of
    // their own on this machine: SLEEP, INKEY and the recorder's call events.
    script::Observer& hooks() noexcept;

private:
    class Hooks;
    Machine();
    void useDirectory(std::shared_ptr<DirectoryService> dir);

    std::unique_ptr<HostPc> host_;
    std::unique_ptr<SimPc> sim_;
    SimPc* screen_ = nullptr;
    Pc* pc_ = nullptr;
    std::shared_ptr<DirectoryService> dir_;
    Recorder* recorder_ = nullptr;
    FixedResult result_;
    std::function<void(uint64_t)> sleep_;
    std::function<int()> key_;
    std::unique_ptr<Hooks> hooks_;
    std::atomic<uintptr_t> owner_{0};  // the claiming thread's token; 0 when free
};

}  // namespace boxkit
