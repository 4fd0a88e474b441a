// Turns arbitrary fuzz bytes into argument lists of every kind the runtime can hand over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"

namespace boxkit::fuzz {

class Decoder {
public:
    Decoder(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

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
    std::string text() {
        const uint8_t how = byte();
        if (how & 0x80) {
            const size_t len = word();
            std::string s(len, static_cast<char>(byte()));
            const uint8_t other = byte();
            const size_t every = byte() + 1u;
            for (size_t k = every - 1; k < len; k += every) s[k] = static_cast<char>(other);
            return s;
        }
        const size_t len = how % 64;
        std::string s;
        for (size_t k = 0; k < len && !empty(); ++k) s += static_cast<char>(byte());
        return s;
    }

    Value value(int depth) {
        switch (byte() % 9) {
            case 0: return Value();
            case 1: return Value::string(text());
            case 2: return Value::number(static_cast<int32_t>(dword()));
            case 3: return Value::number(static_cast<int32_t>(static_cast<int16_t>(word())));
            case 4: return Value::number(real());
            case 5: return Value::logical(byte() & 1);
            case 6: return Value::date(2000, 1, 1);
            case 7: {
                if (depth > 2) return Value();
                const uint8_t how = byte();
                const size_t count = how & 0x80 ? word() % 32768 : how % 8;
                std::vector<Value> elems;
                elems.reserve(count);
                // Long arrays repeat a few decoded elements, again to keep inputs short.
                const size_t distinct = count < 8 ? count : 8;
                for (size_t k = 0; k < distinct; ++k) elems.push_back(value(depth + 1));
                for (size_t k = distinct; k < count; ++k) elems.push_back(elems[k % distinct]);
                return Value::array(std::move(elems));
            }
            default: return Value::block();
        }
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace boxkit::fuzz
