// A call's arguments as a front end hands them over: checked against the limits as the front
// end walks its own values, then laid out as the views the routines read.
//
// Checking comes first and lays nothing out, so that a refused call costs no memory: the walk
// stops at the first value past a limit. Layout then takes storage sized by the check, so no
// view moves once it is made, and keeps it from call to call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boxkit/callif/arglist.hpp>
#include <boxkit/context/limits.hpp>
#include <boxkit/runtime/value.hpp>

namespace boxkit {

// The limits checked as a front end walks a call's values, depth first. Each check returns
// false at the first refusal and keeps its status and message, which names where the value
// stands: "argument 2, element 3: string of 70000 bytes is longer than 65535". Nothing throws.
class ValueCheck {
public:
    // A call of nargs arguments.
    bool start(size_t nargs);
    // The walk enters argument or element k (from 1) of what it is in, and leaves it again.
    void enter(size_t k) { path_.push_back(k); }
    void leave() noexcept { path_.pop_back(); }

    bool string(size_t len);
    // An array of n elements at depth (an argument at 1).
    bool array(size_t n, int depth);
    bool date(int32_t year, int32_t month, int32_t day);
    // A type code the front end does not know.
    bool unknownType(long code);
    // A pointer the front end found null where len bytes or n elements were promised.
    bool nullBytes(size_t len);
    bool nullElements(size_t n);
    // Refusals of the front end's own, with the place named the same way.
    bool refuse(Status status, const std::string& why);

    Status status() const noexcept { return status_; }
    const std::string& message() const noexcept { return message_; }
    // What the call holds in all, once the walk is through: every value's view and string
    // bytes with their terminating zeros.
    size_t values() const noexcept { return values_; }
    size_t bytes() const noexcept { return bytes_; }

private:
    bool fail(Status status, const std::string& why);
    std::vector<size_t> path_;
    size_t values_ = 0;
    size_t bytes_ = 0;
    Status status_ = Status::Ok;
    std::string message_;
};

// "argument 1, element 1 (x199), element 2": a place in a call, repeated steps counted.
std::string placeOf(const std::vector<size_t>& path);

// Storage for one call's views and string bytes, kept and reused from call to call.
class ArgLayout {
public:
    // Makes room for a call that the check passed: nargs arguments, values views and bytes
    // string bytes in all. Views already handed out become invalid.
    void reset(size_t nargs, size_t values, size_t bytes);
    // The arguments' views.
    Arg* args() noexcept { return slots_.data(); }
    uint16_t count() const noexcept { return count_; }
    // The next n views, for an array's elements.
    Arg* elements(size_t n) noexcept;
    // A copy of the bytes, followed by a zero byte.
    const uint8_t* copy(const void* bytes, size_t len) noexcept;
    // Releases the storage, for a front end whose PC is closed.
    void release() noexcept;

private:
    std::vector<Arg> slots_;
    std::vector<uint8_t> bytes_;
    size_t nextSlot_ = 0;
    size_t nextByte_ = 0;
    uint16_t count_ = 0;
};

}  // namespace boxkit
