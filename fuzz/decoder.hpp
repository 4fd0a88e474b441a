// Turns arbitrary fuzz bytes into argument lists of every kind the runtime can hand over, laid
// out as the routines read them: views into storage the decoder owns, each string and array in
// an allocation of exactly its size (a string's with the zero byte the runtime keeps behind
// it), so that a read past the end is a sanitizer report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <boxkit/callif/arglist.hpp>
#include <boxkit/callif/types.hpp>

namespace boxkit::fuzz {

class Decoder {
public:
    Decoder(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    // Whether an argument may be an array of up to 32767 elements (else at most 7): only the
    // routines that read an array's elements see its length, and for the others the long arrays
    // would be most of the time an input takes.
    void allowLongArrays(bool on) { longArrays_ = on; }

    bool empty() const { return p_ == end_; }
    uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t dword() { return static_cast<uint32_t>(word()) | static_cast<uint32_t>(word()) << 16; }

    double real() {
        switch (byte() % 8) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -std::numeric_limits<double>::infinity();
            case 3: return 1e300 * (byte() & 1 ? 1 : -1);
            case 4: return static_cast<int16_t>(word()) + 0.5;
            default: {
                uint64_t bits = static_cast<uint64_t>(dword()) | static_cast<uint64_t>(dword()) << 32;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return d;
            }
        }
    }

    // A string: literal bytes from the input, or a long run of one pattern (so that lengths up
    // to 65535 are reachable from short inputs).
    Arg text() {
        const uint8_t how = byte();
        size_t len;
        uint8_t* s;
        if (how & 0x80) {
            len = word();
            s = bytes(len);
            std::memset(s, byte(), len);
            const uint8_t other = byte();
            stripe(s, len, byte() + 1u, other);
        } else {
            len = 0;
            uint8_t buf[64];
            while (len < how % 64u && !empty()) buf[len++] = byte();
            s = bytes(len);
            std::memcpy(s, buf, len);
        }
        Arg a;
        a.type = CHARACTER;
        a.len = static_cast<uint16_t>(len);
        a.bytes = s;
        return a;
    }

    // The view of one value; an element of an array at depth 1 and beyond.
    Arg value(int depth) {
        Arg a;
        switch (byte() % 9) {
            case 0: return a;  // NIL
            case 1: return text();
            case 2:
                a.type = NUMERIC;
                a.i = static_cast<int32_t>(dword());
                return a;
            case 3:
                a.type = NUMERIC;
                a.i = static_cast<int16_t>(word());
                return a;
            case 4:
                a.type = NUMERIC;
                a.flags = Arg::isDouble;
                a.d = real();
                return a;
            case 5:
                a.type = LOGICAL;
                a.i = byte() & 1;
                return a;
            case 6:
                a.type = DATE;
                a.i = 20000101;
                return a;
            case 7: {
                if (depth > 2) return a;
                // Up to 32767 elements for an argument, up to 7 for an element: the routines
                // count and search the elements of an argument, never of an element.
                const uint8_t how = byte();
                const size_t count = how & 0x80 && depth == 0 && longArrays_ ? word() % 32768 : how % 8;
                arrays_.push_back(std::make_unique<Arg[]>(count));
                Arg* elems = arrays_.back().get();
                // Long arrays repeat a few decoded elements, again to keep inputs short.
                const size_t distinct = count < 8 ? count : 8;
                for (size_t k = 0; k < distinct; ++k) elems[k] = value(depth + 1);
                repeat(elems, distinct, count);
                a.type = ARRAY;
                a.len = static_cast<uint16_t>(count);
                a.elems = elems;
                return a;
            }
            default: return a;  // a block: a kind the interface does not list reads as NIL
        }
    }

private:
    // len bytes and a zero byte after them.
    uint8_t* bytes(size_t len) {
        strings_.push_back(std::make_unique<uint8_t[]>(len + 1));
        return strings_.back().get();
    }

    // The fills below are untraced: their comparisons tell the fuzzer nothing.
    __attribute__((no_sanitize("coverage"))) static void stripe(uint8_t* s, size_t len, size_t every, uint8_t other) {
        for (size_t k = every - 1; k < len; k += every) s[k] = other;
    }
    __attribute__((no_sanitize("coverage"))) static void repeat(Arg* elems, size_t distinct, size_t count) {
        for (size_t k = distinct; k < count; ++k) elems[k] = elems[k % distinct];
    }

    const uint8_t* p_;
    const uint8_t* end_;
    bool longArrays_ = true;
    std::vector<std::unique_ptr<uint8_t[]>> strings_;
    std::vector<std::unique_ptr<Arg[]>> arrays_;
};

}  // namespace boxkit::fuzz
