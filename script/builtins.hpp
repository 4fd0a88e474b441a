// The script's own functions besides the routines: screen images, strings, dates, the
// simulated machine's mode and screens, and the current directory.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

#include "pc/simpc.hpp"
#include "runtime/value.hpp"

namespace boxkit::script {

// A builtin given what it cannot take; the interpreter adds where the call stands.
class BuiltinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Builtin {
    std::string_view name;  // upper case
    size_t arity;           // the exact number of arguments
    Value (*fn)(std::span<const Value> args, SimPc& pc);  // throws BuiltinError
};

// The builtin of that name, any case; null when there is none.
const Builtin* findBuiltin(std::string_view name) noexcept;

// Every builtin, in a fixed order.
std::span<const Builtin> builtins() noexcept;

}  // namespace boxkit::script
