// The table of front-end behaviour (tests/frontends/cases.json) through the C interface: the
// same values, limits and errors as Lua and Python give for the same cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boxkit.h"

namespace {

using json = nlohmann::json;

// Builds C values from the neutral form; everything they point at lives as long as the builder.
class Builder {
public:
    // Plain JSON forms are tried first, then an object is told apart by the key it holds, in the
    // order of the tests. A bare JSON number with a fraction matches none of them and ends in the
    // failure below; a double has to come as {"double": 2.5}.
    boxkit_value value(const json& v) {
        if (v.is_null()) return boxkit_nil();
        if (v.is_boolean()) return boxkit_logical(v.get<bool>() ? 1 : 0);
        if (v.is_number_integer()) return boxkit_int(v.get<int32_t>());
        if (v.is_array()) return array(v);
        if (v.contains("double")) return boxkit_double(v["double"].get<double>());
        if (v.contains("bytes")) {
            // The table spells bytes as characters U+0000 to U+00FF, one for each byte. With
            // "times" the run is repeated, so "ab" with times 3 becomes six bytes.
            std::string one = latin1(v["bytes"].get<std::string>()), all;
            const size_t times = v.value("times", size_t{1});
            all.reserve(one.size() * times);
            for (size_t k = 0; k < times; ++k) all += one;
            // The value holds a bare pointer, so the string has to stay where it is. A deque does
            // not move its elements when it grows at the end; a vector would, and short strings
            // keep their bytes inside the object.
            const std::string& kept = strings_.emplace_back(std::move(all));
            return boxkit_bytes(kept.data(), kept.size());
        }
        if (v.contains("date")) {
            const std::string d = v["date"].get<std::string>();
            // The fields are cut by position, so month and day need two digits: "2026-12-20" gives
            // 2026, 12 and 20.
            return boxkit_date(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2)));
        }
        if (v.contains("array")) return array(v["array"]);
        if (v.contains("repeat")) {
            // One element value shared by every place, as one C array of elements.
            const boxkit_value e = value(v["repeat"]);
            auto& elems = arrays_.emplace_back(v["times"].get<size_t>(), e);
            return boxkit_array(elems.data(), elems.size());
        }
        if (v.contains("nested")) {
            // At least 1 is needed, because n - 1 is the index of the innermost array.
            const size_t n = v["nested"].get<size_t>();
            auto& chain = arrays_.emplace_back(n, boxkit_nil());
            chain[n - 1] = boxkit_array(nullptr, 0);
            // Links the chain from the inside out. For n = 3, chain[2] is empty, chain[1] holds
            // chain[2] and chain[0] holds chain[1]: three levels. The vector has its full size
            // already, so the addresses taken here stay good.
            for (size_t k = n - 1; k-- > 0;) chain[k] = boxkit_array(&chain[k + 1], 1);
            return chain[0];
        }
        if (v.contains("cycle")) {
            auto& self = arrays_.emplace_back(1, boxkit_nil());
            // The array's single element is the array itself, so a walk without a limit on depth
            // would not end.
            self[0] = boxkit_array(self.data(), 1);
            return self[0];
        }
        if (v.contains("block")) return boxkit_other();
        ADD_FAILURE() << "no neutral value " << v.dump();
        return boxkit_nil();
    }

    // Takes either a list of values or one value with a "times" count. A list of any other shape
    // gives no arguments.
    std::vector<boxkit_arg> args(const json& list) {
        std::vector<boxkit_arg> out;
        const auto one = [&](const json& a) {
            if (a.is_object() && a.contains("ref")) out.push_back(boxkit_by_ref(value(a["ref"])));
            else out.push_back(boxkit_by_value(value(a)));
        };
        if (list.is_object() && list.contains("repeat")) {
            const size_t n = list["times"].get<size_t>();
            const json& a = list["repeat"];
            out.reserve(n);
            if (n != 0) one(a);
            // The value is built once and the argument copied, so all n arguments point at the
            // same data. With n = 0 nothing is built, as there would be no out[0] to copy.
            for (size_t k = 1; k < n; ++k) out.push_back(out[0]);
        } else if (list.is_array()) {
            for (const json& a : list) one(a);
        }
        return out;
    }

    boxkit_value array(const json& elems) {
        // The reference stays valid while value() below adds further arrays for nested elements,
        // because growth at a deque's end moves nothing.
        auto& out = arrays_.emplace_back();
        out.reserve(elems.size());
        for (const json& e : elems) out.push_back(value(e));
        return boxkit_array(out.data(), out.size());
    }

    // Turns UTF-8 text back into single bytes. It handles characters up to U+00FF and no further:
    // a sequence of three or four bytes would be read as pairs.
    static std::string latin1(const std::string& utf8) {
        std::string out;
        for (size_t k = 0; k < utf8.size(); ++k) {
            const auto c = static_cast<unsigned char>(utf8[k]);
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {  // U+0080 to U+00FF in two bytes
                // The low five bits of the first byte go above the low six of the second: C3 A9
                // gives 3 << 6 | 29h, which is E9h.
                out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[k + 1]) & 0x3F));
                ++k;
            }
        }
        return out;
    }

private:
    std::deque<std::string> strings_;
    std::deque<std::vector<boxkit_value>> arrays_;
};

// Whether a C value is the neutral one, and if not, why.
std::string differs(const boxkit_value& got, const json& want) {
    // The wanted value points into this builder, so the builder has to live until the comparison
    // is done.
    Builder b;
    const boxkit_value w = b.value(want);
    const bool numeric = [](const boxkit_value& v) { return v.type == BOXKIT_INTEGER || v.type == BOXKIT_DOUBLE; }(w);
    const auto number = [](const boxkit_value& v) { return v.type == BOXKIT_INTEGER ? v.u.integer : v.u.number; };
    // Integer and double count as one kind and are compared by value, so 3 matches 3.0.
    if (numeric) {
        if (got.type != BOXKIT_INTEGER && got.type != BOXKIT_DOUBLE) return "not a number";
        return number(got) == number(w) ? "" : "another number";
    }
    if (got.type != w.type) return "type " + std::to_string(got.type) + " for " + std::to_string(w.type);
    switch (w.type) {
        case BOXKIT_LOGICAL: return (got.u.logical != 0) == (w.u.logical != 0) ? "" : "another logical";
        case BOXKIT_CHARACTER:
            // Comparing by length keeps zero bytes inside the text significant.
            return std::string(got.u.str.bytes, got.u.str.len) == std::string(w.u.str.bytes, w.u.str.len) ? ""
                                                                                                        : "other bytes";
        case BOXKIT_DATE:
            return got.u.date.year == w.u.date.year && got.u.date.month == w.u.date.month && got.u.date.day == w.u.date.day
                       ? ""
                       : "another date";
        case BOXKIT_ARRAY: {
            // A wanted array is written bare or under "array". The "repeat", "nested" and "cycle"
            // forms serve as arguments only, since at() throws on them here.
            const json& elems = want.is_array() ? want : want.at("array");
            if (got.u.array.len != elems.size()) return "another length";
            for (size_t k = 0; k < elems.size(); ++k) {
                const std::string why = differs(got.u.array.elems[k], elems[k]);
                // Reasons nest from the outside in, counting from 1, such as "element 2: element
                // 1: another number".
                if (!why.empty()) return "element " + std::to_string(k + 1) + ": " + why;
            }
            return "";
        }
        // For NIL and the remaining types, equal types are enough.
        default: return "";
    }
}

// The status names used in the table, with their C codes. A name missing here fails its case by
// that name.
const std::map<std::string, int> statuses = {
    {"NULL", BOXKIT_ERR_NULL},           {"UNKNOWN_ROUTINE", BOXKIT_ERR_UNKNOWN_ROUTINE},
    {"STRING_TOO_LONG", BOXKIT_ERR_STRING_TOO_LONG}, {"ARRAY_TOO_LONG", BOXKIT_ERR_ARRAY_TOO_LONG},
    {"TOO_DEEP", BOXKIT_ERR_TOO_DEEP},   {"TOO_MANY_ARGS", BOXKIT_ERR_TOO_MANY_ARGS},
    {"BAD_VALUE", BOXKIT_ERR_BAD_VALUE}, {"BAD_ARGUMENT", BOXKIT_ERR_BAD_ARGUMENT},
    {"BUSY", BOXKIT_ERR_BUSY},           {"HOST", BOXKIT_ERR_HOST},
    {"IO", BOXKIT_ERR_IO},               {"NO_MEMORY", BOXKIT_ERR_NO_MEMORY},
    {"TOO_LARGE", BOXKIT_ERR_TOO_LARGE}, {"SCRIPT", BOXKIT_ERR_SCRIPT},
};

// Lets a unique_ptr own the PC, so that it is freed even when a failed ASSERT leaves the test
// early.
struct PcFree {
    void operator()(boxkit_pc* pc) const { boxkit_pc_free(pc); }
};

TEST(FrontEndCases, TheCInterfaceGivesWhatEveryFrontEndGives) {
    std::ifstream in(BOXKIT_FRONTEND_CASES);
    ASSERT_TRUE(in) << BOXKIT_FRONTEND_CASES;
    const json cases = json::parse(in);
    size_t ran = 0;
    for (const json& c : cases) {
        const std::string name = c.at("case").get<std::string>();
        SCOPED_TRACE(name);
        const std::string call = Builder::latin1(c.at("call").get<std::string>());
        if (call.find('\0') != std::string::npos) continue;  // a C name ends at its first zero byte
        boxkit_pc* raw = nullptr;
        ASSERT_EQ(boxkit_pc_new(BOXKIT_MACHINE_SIM, &raw), BOXKIT_OK);
        const std::unique_ptr<boxkit_pc, PcFree> pc(raw);
        // One builder serves the preparing calls and the tested call, and outlives the checks that
        // follow them.
        Builder b;
        for (const json& before : c.value("before", json::array())) {
            std::vector<boxkit_arg> args = b.args(before.value("args", json::array()));
            ASSERT_EQ(boxkit_call(pc.get(), before.at("call").get<std::string>().c_str(), args.data(), args.size(), nullptr),
                      BOXKIT_OK)
                << boxkit_last_error();
        }
        std::vector<boxkit_arg> args = b.args(c.value("args", json::array()));
        boxkit_value result;
        const int status = boxkit_call(pc.get(), call.c_str(), args.data(), args.size(), &result);
        if (c.contains("error")) {
            const std::string want = c["error"].at("status").get<std::string>();
            ASSERT_TRUE(statuses.count(want)) << want;
            EXPECT_EQ(status, statuses.at(want)) << boxkit_last_error();
            const std::string text = c["error"].at("message").get<std::string>();
            EXPECT_NE(std::string(boxkit_last_error()).find(text), std::string::npos)
                << "'" << boxkit_last_error() << "' lacks '" << text << "'";
            // The variable was given no value above, so the failing call itself is expected to
            // store NIL.
            EXPECT_EQ(result.type, BOXKIT_NIL);
        } else {
            ASSERT_EQ(status, BOXKIT_OK) << boxkit_last_error();
            EXPECT_EQ(differs(result, c.at("result")), "");
            const json refs = c.value("refs", json::object());
            for (const auto& [k, v] : refs.items()) {
                // The table numbers arguments from 1 and boxkit_ref from 0, so key "2" asks for
                // index 1.
                const boxkit_value* ref = boxkit_ref(pc.get(), std::stoul(k) - 1);
                ASSERT_NE(ref, nullptr) << "argument " << k;
                EXPECT_EQ(differs(*ref, v), "") << "argument " << k;
            }
        }
        for (const json& cell : c.value("video", json::array())) {
            // The screen shown: B000h in mode 7, B800h otherwise.
            uint8_t mode = 0;
            ASSERT_EQ(boxkit_pc_mode(pc.get(), &mode), BOXKIT_OK);
            const uint8_t* video = nullptr;
            ASSERT_EQ(boxkit_pc_video(pc.get(), mode == 7 ? BOXKIT_B000 : BOXKIT_B800, &video), BOXKIT_OK);
            const std::string bytes = Builder::latin1(cell.at("bytes").get<std::string>());
            // A row is 80 cells of two bytes, so row 2, column 5 starts at 2 * 160 + 2 * 5 = 330.
            // The expected bytes alternate character and attribute.
            const size_t at = 160 * cell.at("row").get<size_t>() + 2 * cell.at("col").get<size_t>();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(video) + at, bytes.size()), bytes);
        }
        ++ran;
    }
    // Guards against the skip above quietly emptying the test: of 11 cases at least 6 must have
    // run.
    EXPECT_GT(ran, cases.size() / 2);
}

}  // namespace
