// The C interface's decoding of argument lists: values that C builds from arbitrary bytes, with
// null pointers, unknown type codes, impossible dates, strings and arrays over the limits and
// arrays nested beyond the depth. A list the interface takes must call the routine exactly as
// the C++ runtime does and report its by-reference arguments unchanged; a list it refuses must
// give one of the documented codes, a NIL result and no store.
//
// Input: one byte choosing the routine, then values. A value is a tag byte (bit 7: by
// reference, at the top level; bit 6: a string's pointer null or its length past the limit; the
// rest modulo 9: the type, 8 being an unknown code) followed by its payload.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "capi/boxkit.h"
#include <boxkit/pc/simpc.hpp>
#include <boxkit/runtime/runtime.hpp>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s (%s)\n", what, boxkit_last_error());
    std::abort();
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ == end_; }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    uint32_t bytes(int n) {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) v = v << 8 | byte();
        return v;
    }
    const uint8_t* take(size_t& n) {
        const size_t left = static_cast<size_t>(end_ - p_);
        if (n > left) n = left;
        const uint8_t* at = p_;
        p_ += n;
        return at;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Backs strings over the limit; only their length is read before they are refused.
const std::vector<char> longBytes(2 * 65536, 'x');

// The values built, with the storage their pointers point into; valid while the builder lives.
struct Builder {
    std::deque<std::vector<boxkit_value>> arrays;
    // Whether each value, built again for the C++ runtime, is one the interface should take.
    bool valid = true;

    boxkit_value value(Input& in, uint8_t tag, int depth) {
        const bool odd = (tag & 0x40) != 0;
        switch (tag % 9) {
            case 0: return boxkit_nil();
            case 1: {
                size_t n = in.bytes(2);
                if (odd && (n & 1) != 0) {
                    valid = false;
                    return boxkit_bytes(nullptr, n | 1);
                }
                if (odd) {
                    valid = false;
                    return boxkit_bytes(longBytes.data(), 65536 + n);
                }
                const uint8_t* at = in.take(n);
                return boxkit_bytes(reinterpret_cast<const char*>(at), n);
            }
            case 2: return boxkit_int(static_cast<int32_t>(in.bytes(4)));
            case 3: {
                const uint64_t bits = static_cast<uint64_t>(in.bytes(4)) << 32 | in.bytes(4);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return boxkit_double(d);
            }
            case 4: return boxkit_logical(in.byte());
            case 5: {
                const auto year = static_cast<int32_t>(in.bytes(2)) - 100;
                const auto month = static_cast<int32_t>(in.byte() % 14);
                const auto day = static_cast<int32_t>(in.byte() % 33);
                if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
                    valid = false;
                return boxkit_date(year, month, day);
            }
            case 6: {
                if (depth > BOXKIT_MAX_DEPTH) valid = false;
                const size_t n = in.byte() % 8;
                std::vector<boxkit_value>& elems = arrays.emplace_back();
                for (size_t k = 0; k < n && !in.done(); ++k) elems.push_back(value(in, in.byte() & 0x7F, depth + 1));
                if (odd && elems.size() < 2 && !elems.empty()) {
                    // An array whose length runs past its pointer's end would be read out of
                    // bounds; the long one is a copy of the one element instead.
                    elems.assign(BOXKIT_MAX_ARRAY + 1, elems[0]);
                    valid = false;
                }
                return boxkit_array(elems.empty() ? nullptr : elems.data(), elems.size());
            }
            case 7: return boxkit_other();
            default: {
                valid = false;
                boxkit_value v = boxkit_nil();
                v.type = 99;
                return v;
            }
        }
    }

    static int daysIn(int32_t year, int32_t month) {
        static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : days[month - 1];
    }
};

boxkit::Value cppValue(const boxkit_value& v) {
    switch (v.type) {
        case BOXKIT_CHARACTER: return boxkit::Value::string(std::string_view(v.u.str.bytes, v.u.str.len));
        case BOXKIT_INTEGER: return boxkit::Value::number(v.u.integer);
        case BOXKIT_DOUBLE: return boxkit::Value::number(v.u.number);
        case BOXKIT_LOGICAL: return boxkit::Value::logical(v.u.logical != 0);
        case BOXKIT_DATE: return boxkit::Value::date(v.u.date.year, v.u.date.month, v.u.date.day);
        case BOXKIT_ARRAY: {
            std::vector<boxkit::Value> elems;
            for (size_t k = 0; k < v.u.array.len; ++k) elems.push_back(cppValue(v.u.array.elems[k]));
            return boxkit::Value::array(std::move(elems));
        }
        case BOXKIT_OTHER: return boxkit::Value::block();
        default: return {};
    }
}

bool same(const boxkit_value& a, const boxkit_value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case BOXKIT_CHARACTER:
            return a.u.str.len == b.u.str.len && (a.u.str.len == 0 || std::memcmp(a.u.str.bytes, b.u.str.bytes, a.u.str.len) == 0);
        case BOXKIT_INTEGER: return a.u.integer == b.u.integer;
        case BOXKIT_DOUBLE:
            return std::memcmp(&a.u.number, &b.u.number, sizeof(double)) == 0;
        case BOXKIT_LOGICAL: return (a.u.logical != 0) == (b.u.logical != 0);
        case BOXKIT_DATE:
            return a.u.date.year == b.u.date.year && a.u.date.month == b.u.date.month && a.u.date.day == b.u.date.day;
        case BOXKIT_ARRAY:
            if (a.u.array.len != b.u.array.len) return false;
            for (size_t k = 0; k < a.u.array.len; ++k)
                if (!same(a.u.array.elems[k], b.u.array.elems[k])) return false;
            return true;
        default: return true;
    }
}

bool sameResult(const boxkit_value& c, const boxkit::Value& cpp) {
    switch (cpp.kind()) {
        case boxkit::Value::Kind::Nil: return c.type == BOXKIT_NIL;
        case boxkit::Value::Kind::Numeric: return c.type == BOXKIT_INTEGER && !cpp.isDouble() && c.u.integer == cpp.asInt();
        case boxkit::Value::Kind::Logical: return c.type == BOXKIT_LOGICAL && (c.u.logical != 0) == cpp.asLogical();
        case boxkit::Value::Kind::Character:
            return c.type == BOXKIT_CHARACTER && std::string_view(c.u.str.bytes, c.u.str.len) == cpp.bytes() &&
                   c.u.str.bytes[c.u.str.len] == '\0';
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const size_t routine = in.byte() % boxkit_routine_count();
    const char* name = boxkit_routine_name(routine);
    // Both PCs start alike (blank screens, no printers, a directory tree of the root alone),
    // so every routine can run on both.
    Builder b;
    std::vector<boxkit_arg> args;
    while (!in.done() && args.size() < 16) {
        const uint8_t tag = in.byte();
        boxkit_arg a;
        a.value = b.value(in, tag & 0x7F, 1);
        a.by_ref = (tag & 0x80) != 0;
        args.push_back(a);
    }

    boxkit_pc* pc = nullptr;
    if (boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc) != BOXKIT_OK) fail("no PC");
    boxkit_value result = boxkit_int(1);
    const int status = boxkit_call(pc, name, args.data(), args.size(), &result);
    const uint8_t* video = nullptr;
    boxkit_pc_video(pc, BOXKIT_B800, &video);

    boxkit::SimPc sim;
    if (status == BOXKIT_OK) {
        if (!b.valid) fail("a list the interface should refuse was taken");
        std::vector<boxkit::Value> values;
        values.reserve(args.size());
        for (const boxkit_arg& a : args) values.push_back(cppValue(a.value));
        std::vector<boxkit::Argument> cppArgs;
        for (size_t k = 0; k < args.size(); ++k) cppArgs.push_back({&values[k], args[k].by_ref != 0});
        const boxkit::Value expected = boxkit::call(name, cppArgs, sim);
        if (!sameResult(result, expected)) fail("result differs from the C++ runtime's");
        if (std::memcmp(video, sim.screen(boxkit::Segment::B800), BOXKIT_SCREEN_BYTES) != 0)
            fail("screen differs from the C++ runtime's");
        for (size_t k = 0; k < args.size(); ++k) {
            const boxkit_value* back = boxkit_ref(pc, k);
            if ((back != nullptr) != (args[k].by_ref != 0)) fail("by-reference report for the wrong arguments");
            if (back != nullptr && !same(*back, args[k].value)) fail("by-reference argument changed");
        }
    } else {
        if (b.valid) fail("a list the interface should take was refused");
        if (status != BOXKIT_ERR_NULL && status != BOXKIT_ERR_STRING_TOO_LONG && status != BOXKIT_ERR_ARRAY_TOO_LONG &&
            status != BOXKIT_ERR_TOO_DEEP && status != BOXKIT_ERR_BAD_VALUE && status != BOXKIT_ERR_TOO_LARGE)
            fail("undocumented status");
        if (result.type != BOXKIT_NIL) fail("result not NIL after a refusal");
        if (std::memcmp(video, sim.screen(boxkit::Segment::B800), BOXKIT_SCREEN_BYTES) != 0) fail("store after a refusal");
        if (boxkit_ref(pc, 0) != nullptr) fail("by-reference report after a refusal");
    }
    boxkit_pc_free(pc);
    return 0;
}
