// What every front end may hand the routines, and how a refusal is told: one table of limits,
// one list of statuses with their fixed texts. The C interface's codes and macros are these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace boxkit {

// The limits of one call. An argument sits at depth 1 and an element of an array at depth d at
// depth d + 1; an array may sit at depth maxDepth at most. The totals count every value and
// string byte of every argument, an array reached twice counted twice, so that arrays that
// share their elements cannot make a call cost without end.
struct Limits {
    static constexpr size_t maxString = 65535;
    static constexpr size_t maxArray = 32767;
    static constexpr size_t maxArgs = 32767;
    static constexpr int maxDepth = 200;
    static constexpr size_t maxTotalValues = size_t{4} << 20;
    static constexpr size_t maxTotalBytes = size_t{128} << 20;
};

// X(name, code, cname, text): every status a front end can report, with its number, its C name
// (the C interface's constant is BOXKIT_OK or BOXKIT_ERR_ and the name; Lua's and Python's
// statuses are the name alone) and its fixed description. cname is only ever stringified or
// pasted, so NULL stays a name.
#define BOXKIT_STATUSES(X)                                                          \
    X(Ok, 0, OK, "ok")                                                              \
    X(Null, 1, NULL, "null pointer")                                                \
    X(UnknownName, 2, UNKNOWN_ROUTINE, "unknown routine")                           \
    X(StringTooLong, 3, STRING_TOO_LONG, "string too long")                         \
    X(ArrayTooLong, 4, ARRAY_TOO_LONG, "array too long")                            \
    X(TooDeep, 5, TOO_DEEP, "arrays nested too deep")                               \
    X(TooManyArgs, 6, TOO_MANY_ARGS, "too many arguments")                          \
    X(BadValue, 7, BAD_VALUE, "bad value")                                          \
    X(BadArgument, 8, BAD_ARGUMENT, "bad argument")                                 \
    X(Busy, 9, BUSY, "PC busy")                                                     \
    X(Host, 10, HOST, "refused by the host")                                        \
    X(Io, 11, IO, "input or output failed")                                         \
    X(NoMemory, 12, NO_MEMORY, "out of memory")                                     \
    X(Internal, 13, INTERNAL, "internal error")                                     \
    X(TooLarge, 14, TOO_LARGE, "arguments too large")                               \
    X(Script, 15, SCRIPT, "script error")

enum class Status : uint8_t {
#define BOXKIT_STATUS_ENUM(name, code, cname, text) name = code,
    BOXKIT_STATUSES(BOXKIT_STATUS_ENUM)
#undef BOXKIT_STATUS_ENUM
};

// The fixed description of a status code; "unknown status" for a code not listed.
const char* statusText(int code) noexcept;
// The C name of a status code ("OK", "NO_MEMORY"); null for a code not listed.
const char* statusName(int code) noexcept;

// A refusal by the machine context: a status besides Ok and one line that says why.
class MachineError : public std::runtime_error {
public:
    MachineError(Status status, const std::string& message) : std::runtime_error(message), status_(status) {}
    Status status() const noexcept { return status_; }

private:
    Status status_;
};

// A failure as every front end reports it: a status besides Ok and its message, which stays
// valid while the exception it was taken from is being handled.
struct Failure {
    Status status;
    const char* message;
};

// The failure of the exception being handled; call it only inside a catch block. A
// MachineError keeps its status; a script's error is Script, std::bad_alloc NoMemory, an
// IoError or a std::system_error Io; any other exception is Internal, with its message.
Failure currentFailure() noexcept;

}  // namespace boxkit
