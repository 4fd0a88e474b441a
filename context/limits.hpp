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

// X(name, code, text): every status a front end can report, with its number (the C
// interface's BOXKIT_OK and BOXKIT_ERR_ codes) and its fixed description.
#define BOXKIT_STATUSES(X)                                                          \
    X(Ok, 0, "ok")                                                                  \
    X(Null, 1, "null pointer")                                                      \
    X(UnknownName, 2, "unknown routine")                                            \
    X(StringTooLong, 3, "string too long")                                          \
    X(ArrayTooLong, 4, "array too long")                                            \
    X(TooDeep, 5, "arrays nested too deep")                                         \
    X(TooManyArgs, 6, "too many arguments")                                         \
    X(BadValue, 7, "bad value")                                                     \
    X(BadArgument, 8, "bad argument")                                               \
    X(Busy, 9, "PC busy")                                                           \
    X(Host, 10, "refused by the host")                                              \
    X(Io, 11, "input or output failed")                                             \
    X(NoMemory, 12, "out of memory")                                                \
    X(Internal, 13, "internal error")                                               \
    X(TooLarge, 14, "arguments too large")                                          \
    X(Script, 15, "script error")

enum class Status : uint8_t {
#define BOXKIT_STATUS_ENUM(name, code, text) name = code,
    BOXKIT_STATUSES(BOXKIT_STATUS_ENUM)
#undef BOXKIT_STATUS_ENUM
};

// The fixed description of a status code; "unknown status" for a code not listed.
const char* statusText(int code) noexcept;

// A refusal by the machine context: a status besides Ok and one line that says why.
class MachineError : public std::runtime_error {
public:
    MachineError(Status status, const std::string& message) : std::runtime_error(message), status_(status) {}
    Status status() const noexcept { return status_; }

private:
    Status status_;
};

}  // namespace boxkit
