// What a routine sees of its call: the argument list it reads and the result it sets.
//
// The runtime lays the arguments out as an array of Arg; ArgList reads them with the exact
// widths the routines rely on. Nothing here allocates, throws or changes an argument.
#pragma once

#include <cstdint>

#include <boxkit/callif/types.hpp>

namespace boxkit {

// One value as the routines can see it: a plain view, owned by the runtime.
// Invariants: a CHARACTER's bytes are followed by one zero byte that len does not count;
// an ARRAY's elems point at len elements, none of them by reference.
struct Arg {
    uint16_t type = NIL;  // NIL, CHARACTER, NUMERIC, LOGICAL, DATE or ARRAY; NIL for any other kind
    uint16_t flags = 0;   // BYREF and/or isDouble
    uint16_t len = 0;     // bytes of a CHARACTER, elements of an ARRAY
    union {
        int32_t i;               // NUMERIC held as an integer; LOGICAL (0/1); DATE (opaque)
        double d;                // NUMERIC held as a double
        const uint8_t* bytes;    // CHARACTER
        const Arg* elems;        // ARRAY
    };
    constexpr Arg() noexcept : i(0) {}

    static constexpr uint16_t isDouble = 0x0001;
};
static_assert(sizeof(Arg) == 16, "Arg is a 16-byte view");

class ArgList {
public:
    constexpr ArgList() noexcept = default;
    constexpr ArgList(const Arg* args, uint16_t count) noexcept : args_(args), count_(count) {}

    uint16_t argCount() const noexcept { return count_; }

    // Type code with BYREF added for an argument passed by reference; 0 past the end.
    uint16_t argType(int16_t n) const noexcept {
        const Arg* a = at(n);
        return a ? static_cast<uint16_t>(a->type | (a->flags & BYREF)) : NIL;
    }
    int16_t argInt(int16_t n) const noexcept { return intOf(at(n)); }
    const uint8_t* argStr(int16_t n) const noexcept { return strOf(at(n)); }
    uint16_t argLen(int16_t n) const noexcept { return lenOf(at(n)); }
    uint16_t arrayLen(int16_t n) const noexcept {
        const Arg* a = at(n);
        return a && a->type == ARRAY ? a->len : 0;
    }

    // Element i (1 to arrayLen(n)) of ARRAY argument n; a missing value otherwise.
    uint16_t elemType(int16_t n, int16_t i) const noexcept {
        const Arg* e = elem(n, i);
        return e ? e->type : NIL;
    }
    int16_t elemInt(int16_t n, int16_t i) const noexcept { return intOf(elem(n, i)); }
    const uint8_t* elemStr(int16_t n, int16_t i) const noexcept { return strOf(elem(n, i)); }
    uint16_t elemLen(int16_t n, int16_t i) const noexcept { return lenOf(elem(n, i)); }

private:
    const Arg* at(int16_t n) const noexcept {
        return n >= 1 && static_cast<uint16_t>(n) <= count_ ? &args_[n - 1] : nullptr;
    }
    const Arg* elem(int16_t n, int16_t i) const noexcept {
        const Arg* a = at(n);
        if (!a || a->type != ARRAY || i < 1 || static_cast<uint16_t>(i) > a->len) return nullptr;
        return &a->elems[i - 1];
    }
    static int16_t intOf(const Arg* a) noexcept {
        if (!a || a->type != NUMERIC) return 0;
        return (a->flags & Arg::isDouble) ? toInt16(a->d) : toInt16(a->i);
    }
    static const uint8_t* strOf(const Arg* a) noexcept {
        return a && a->type == CHARACTER ? a->bytes : nullptr;
    }
    static uint16_t lenOf(const Arg* a) noexcept {
        return a && a->type == CHARACTER ? a->len : 0;
    }

    const Arg* args_ = nullptr;
    uint16_t count_ = 0;
};

// The one value a routine hands back. It holds NIL on entry; each retInt, retLogical and
// retStr replaces what was set before; retNil changes nothing. The runtime supplies the
// storage: retStr copies the bytes, so the routine's buffer is free when it returns.
class CallResult {
public:
    virtual void retInt(int16_t v) noexcept = 0;
    virtual void retLogical(int16_t f) noexcept = 0;
    virtual void retStr(const uint8_t* bytes, uint16_t len) noexcept = 0;
    void retNil() noexcept {}

protected:
    CallResult() = default;
    CallResult(const CallResult&) = default;
    CallResult& operator=(const CallResult&) = default;
    ~CallResult() = default;
};

}  // namespace boxkit
