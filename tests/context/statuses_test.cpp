// The status table (every status's code, C name and text) and the one mapping of an exception
// to a status and message that every front end reports through.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <boxkit/context/limits.hpp>
#include <boxkit/pc/ioerror.hpp>
#include <boxkit/render/font.hpp>
#include <boxkit/script/script.hpp>

namespace boxkit {
namespace {

// One entry of the status table laid flat, so that the tests can compare it with what the lookup
// functions return.
struct Row {
    Status status;
    int code;
    std::string_view cname;
    std::string_view text;
};

// BOXKIT_STATUSES applies this macro to each of its entries. The C name is turned into a string by
// the preprocessor, and the trailing comma separates the rows of the array.
#define BOXKIT_STATUS_ROW(name, code, cname, text) Row{Status::name, code, #cname, text},
// The rows keep the order of the table. The first test relies on this when it compares a row's
// index with its code.
constexpr Row rows[] = {BOXKIT_STATUSES(BOXKIT_STATUS_ROW)};
#undef BOXKIT_STATUS_ROW

TEST(Statuses, EachHasItsCodeANameAndAText) {
    std::set<std::string_view> names;
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& r = rows[k];
        EXPECT_EQ(r.code, static_cast<int>(k)) << r.cname;  // codes 0, 1, ... without a gap
        EXPECT_EQ(static_cast<int>(r.status), r.code) << r.cname;
        // A fatal check, because the next line builds a string_view from the pointer and that must
        // not be null.
        ASSERT_NE(statusName(r.code), nullptr) << r.code;
        EXPECT_EQ(std::string_view(statusName(r.code)), r.cname);
        EXPECT_FALSE(r.cname.empty());
        EXPECT_EQ(r.cname.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_"), std::string_view::npos) << r.cname;
        // insert reports false in second when the name is already in the set, so two statuses
        // sharing a name are caught here.
        EXPECT_TRUE(names.insert(r.cname).second) << r.cname << " twice";
        EXPECT_EQ(std::string_view(statusText(r.code)), r.text);
        EXPECT_FALSE(r.text.empty());
        // An entry with the fallback's text could not be told from a code that does not exist.
        EXPECT_NE(r.text, "unknown status");
    }
    EXPECT_STREQ(statusName(0), "OK");
    EXPECT_STREQ(statusName(1), "NULL");
    EXPECT_STREQ(statusName(static_cast<int>(Status::NoMemory)), "NO_MEMORY");
}

TEST(Statuses, AnUnknownCodeHasNoNameAndAFixedText) {
    // Since the codes run from 0 without a gap, the number of rows is the first code past the end.
    // The others are one below the start, a larger value and both ends of int.
    for (int code : {-1, static_cast<int>(std::size(rows)), 255, INT_MAX, INT_MIN}) {
        EXPECT_EQ(statusName(code), nullptr) << code;
        EXPECT_STREQ(statusText(code), "unknown status") << code;
    }
}

TEST(Failures, EachExceptionHasItsStatusAndMessage) {
    // Not derived from std::exception, so it has no what() to report and has to get the fixed
    // text.
    struct Custom {};
    const struct {
        const char* what;
        std::function<void()> raise;
        Status status;
        const char* message;
    } cases[] = {
        {"a refusal", [] { throw MachineError(Status::Busy, "the PC is busy"); }, Status::Busy, "the PC is busy"},
        {"a script's error", [] { throw script::ScriptError("t.bk", {2, 5}, "unexpected ')'"); }, Status::Script,
         "t.bk:2:5: unexpected ')'"},
        {"no memory", [] { throw std::bad_alloc(); }, Status::NoMemory, "out of memory"},
        {"a file", [] { throw IoError("cannot write x.png"); }, Status::Io, "cannot write x.png"},
        {"a renderer's", [] { throw RenderError("no font"); }, Status::Io, "no font"},
        {"the system's", [] { throw std::system_error(ENOENT, std::generic_category(), "x"); }, Status::Io, nullptr},
        {"a plain std::exception", [] { throw std::runtime_error("the table is inconsistent"); }, Status::Internal,
         "the table is inconsistent"},
        {"a logic error", [] { throw std::out_of_range("index 9"); }, Status::Internal, "index 9"},
        {"anything else", [] { throw Custom{}; }, Status::Internal, "unknown failure"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (...) {
            // currentFailure looks at the exception being handled, so it is called inside the
            // catch block. The message is read there too, while that exception is still alive.
            const Failure f = currentFailure();
            EXPECT_EQ(f.status, c.status) << c.what;
            ASSERT_NE(f.message, nullptr) << c.what;
            // The words of a system error depend on the platform's library. For that row the table
            // holds no message, and only the caller's own prefix "x: " is looked for.
            if (c.message != nullptr)
                EXPECT_STREQ(f.message, c.message) << c.what;
            else
                EXPECT_NE(std::strstr(f.message, "x: "), nullptr) << c.what << ": " << f.message;
        }
    }
}

}  // namespace
}  // namespace boxkit
