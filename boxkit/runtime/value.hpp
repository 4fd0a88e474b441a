// The host runtime's values: what scripts, tests and the tool hand to the routines.
//
// A Value is immutable and cheap to copy: strings and arrays share their storage. Each Value
// carries the Arg view that the routines read, pointing into that storage.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/callif/arglist.hpp>

namespace boxkit {

// An error of the runtime (an unknown routine, a string or array too long), for its caller.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The days of a month in the proleptic Gregorian calendar; 0 for a month outside 1 to 12.
constexpr int daysInMonth(int32_t year, int32_t month) noexcept {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A date the values may hold: year 1 to 9999 of that calendar.
constexpr bool isDate(int32_t year, int32_t month, int32_t day) noexcept {
    return year >= 1 && year <= 9999 && day >= 1 && day <= daysInMonth(year, month);
}

// A date as the views carry it (the routines never read it).
constexpr int32_t packDate(int32_t year, int32_t month, int32_t day) noexcept { return year * 10000 + month * 100 + day; }
constexpr int32_t dateYear(int32_t packed) noexcept { return packed / 10000; }
constexpr int32_t dateMonth(int32_t packed) noexcept { return packed / 100 % 100; }
constexpr int32_t dateDay(int32_t packed) noexcept { return packed % 100; }

inline constexpr size_t maxStringBytes = 65535;
inline constexpr size_t maxArrayElements = 32767;

class Value {
public:
    enum class Kind : uint8_t { Nil, Character, Numeric, Logical, Date, Array, Block };

    Value() = default;  // NIL
    static Value nil() { return {}; }
    static Value number(int32_t v);
    static Value number(double v);
    static Value logical(bool v);
    // A calendar date; the routines never read its value.
    static Value date(int year, int month, int day);
    // Throws RuntimeError beyond 65535 bytes.
    static Value string(std::string_view bytes);
    // Throws RuntimeError beyond 32767 elements.
    static Value array(std::vector<Value> elements);
    // A value of a kind the call interface does not list; it reads as NIL.
    static Value block();
    // A routine's view as a value again, its bytes and elements copied. Throws RuntimeError as
    // string() and array() do.
    static Value of(const Arg& view);

    Kind kind() const noexcept { return kind_; }
    bool isNil() const noexcept { return kind_ == Kind::Nil; }
    bool isDouble() const noexcept { return (arg_.flags & Arg::isDouble) != 0; }
    int32_t asInt() const noexcept { return arg_.i; }
    double asDouble() const noexcept { return isDouble() ? arg_.d : arg_.i; }
    bool asLogical() const noexcept { return arg_.i != 0; }
    std::string_view bytes() const noexcept;
    const std::vector<Value>& elements() const noexcept;
    int year() const noexcept { return dateYear(arg_.i); }
    int month() const noexcept { return dateMonth(arg_.i); }
    int day() const noexcept { return dateDay(arg_.i); }

    // The view the routines read.
    const Arg& arg() const noexcept { return arg_; }

    bool operator==(const Value& other) const;

private:
    struct Storage;
    Kind kind_ = Kind::Nil;
    Arg arg_;
    std::shared_ptr<const Storage> storage_;
};

}  // namespace boxkit
