// The host's side of a call: arguments by value or by reference, the result as a Value,
// and the table of routines callable by name.
#pragma once

#include <span>
#include <string_view>

#include <boxkit/callif/arglist.hpp>
#include <boxkit/pc/pc.hpp>
#include <boxkit/runtime/value.hpp>

namespace boxkit {

using Routine = void (*)(const ArgList& args, CallResult& result, Pc& pc) noexcept;

// A CallResult that keeps what the routine set as a Value; NIL until set. An integer or a
// logical is only noted when set and becomes a Value when asked for: the screen routines set
// the result on every region they paint, and only the last one counts.
class ValueResult final : public CallResult {
public:
    void retInt(int16_t v) noexcept override {
        pending_ = Pending::Int;
        scalar_ = v;
    }
    void retLogical(int16_t f) noexcept override {
        pending_ = Pending::Logical;
        scalar_ = f != 0 ? 1 : 0;
    }
    void retStr(const uint8_t* bytes, uint16_t len) noexcept override {
        value_ = Value::string(std::string_view(reinterpret_cast<const char*>(bytes), len));
        pending_ = Pending::None;
    }
    const Value& value() const noexcept {
        settle();
        return value_;
    }
    Value take() noexcept {
        settle();
        return std::move(value_);
    }

private:
    enum class Pending : uint8_t { None, Int, Logical };
    void settle() const noexcept {
        if (pending_ == Pending::Int) value_ = Value::number(int32_t{scalar_});
        if (pending_ == Pending::Logical) value_ = Value::logical(scalar_ != 0);
        pending_ = Pending::None;
    }

    mutable Value value_;
    mutable Pending pending_ = Pending::None;
    int16_t scalar_ = 0;
};

// One argument of a call: the caller's value, and whether its variable was handed over.
struct Argument {
    const Value* value;
    bool byReference = false;
};

struct RoutineEntry {
    std::string_view name;  // upper case
    Routine routine;
};

// Every routine callable by name, in a fixed order.
std::span<const RoutineEntry> routines() noexcept;

// The routine of that name, any case; null when there is none.
Routine findRoutine(std::string_view name) noexcept;

// Calls the routine with the arguments and returns its result. Throws RuntimeError for more
// than 32767 arguments.
Value call(Routine routine, std::span<const Argument> args, Pc& pc);

// The same by name; throws RuntimeError for an unknown name.
Value call(std::string_view name, std::span<const Argument> args, Pc& pc);

}  // namespace boxkit
