// The script's own functions besides the routines: screen images, strings, dates, the
// simulated machine's mode and screens, the current directory, and waiting for time or a key.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

#include <boxkit/pc/simpc.hpp>
#include <boxkit/runtime/value.hpp>

namespace boxkit::script {

// A builtin given what it cannot take; the interpreter adds where the call stands.
class BuiltinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Observer;

struct Builtin {
    std::string_view name;  // upper case
    size_t arity;           // the exact number of arguments
    // Throws BuiltinError. observer, possibly null, is the running script's (SLEEP and INKEY
    // wait through it).
    Value (*fn)(std::span<const Value> args, SimPc& pc, Observer* observer);
};

// The builtin of that name, any case; null when there is none.
const Builtin* findBuiltin(std::string_view name) noexcept;

// Every builtin, in a fixed order.
std::span<const Builtin> builtins() noexcept;

}  // namespace boxkit::script
