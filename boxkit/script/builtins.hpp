// The script's own functions besides the routines: screen images, strings, dates, the
// simulated machine's mode and screens, the current directory, and waiting for time or a key.
#pragma once

#include <cstdint>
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

// What SLEEP and INKEY wait on: the clock and the keys of whoever runs the builtins (the
// machine context, or a front end's own). Without one SLEEP returns at once and INKEY gives 0.
class Waits {
public:
    // SLEEP(ms): ms milliseconds pass on the run's clock.
    virtual void sleep(uint64_t milliseconds) = 0;
    // INKEY(): the code of the next key, or 0 when no key will come.
    virtual int key() = 0;

protected:
    Waits() = default;
    Waits(const Waits&) = default;
    Waits& operator=(const Waits&) = default;
    ~Waits() = default;
};

struct Builtin {
    std::string_view name;  // upper case
    size_t arity;           // the exact number of arguments
    // Throws BuiltinError. waits, possibly null, is what SLEEP and INKEY wait on.
    Value (*fn)(std::span<const Value> args, SimPc& pc, Waits* waits);
};

// The builtin of that name, any case; null when there is none.
const Builtin* findBuiltin(std::string_view name) noexcept;

// Every builtin, in a fixed order.
std::span<const Builtin> builtins() noexcept;

}  // namespace boxkit::script
