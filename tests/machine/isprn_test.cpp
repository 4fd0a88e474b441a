// ISPRN: whether printer n is installed and its status byte is exactly 90h.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "machine/events.hpp"
#include "support/calls.hpp"
#include "support/names.hpp"

namespace boxkit {
namespace {

using namespace test;

// Checks ISPRN's answer together with the services it asks, since the trace shows whether a status
// was requested for a printer that is not there. A table of cases runs through one parameterised
// test, each on a fresh machine with its own status bytes, and covers how the number is read and
// which numbers are in range. The last test keeps the number at 1 and varies the status byte
// instead.
struct Case {
    const char* what;
    std::vector<uint8_t> printers;  // status bytes of the installed printers
    std::optional<Value> n;         // omitted when absent
    bool ready;
    std::vector<Event> asked;  // the services asked, in order
};

// GoogleTest finds this by argument type and prints the case's name on failure in place of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Isprn : public ::testing::TestWithParam<Case> {};

TEST_P(Isprn, AsksTheCountFirstAndTheStatusOnlyOfAnInstalledPrinter) {
    const Case& c = GetParam();
    Machine m;
    m.pc.setPrinters(c.printers);
    std::vector<Value> args;
    // An omitted number gives an empty argument list, which is a different call from passing NIL.
    if (c.n) args.push_back(*c.n);
    EXPECT_EQ(m.call("ISPRN", args), Value::logical(c.ready));
    EXPECT_EQ(m.trace.events(), c.asked);
}

// Printers count from 0, so with two installed 2 is out of range. Numbers are cut to 16 bits:
// 65536 becomes 0, 65537 becomes 1 and 65535 becomes -1. Fractions are dropped toward zero, so
// -0.5 asks printer 0. NIL and strings count as 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Isprn,
    ::testing::Values(
        Case{"no printer, 0", {}, num(0), false, {equip()}},
        Case{"no printer, 1", {}, num(1), false, {equip()}},
        Case{"no printer, none given", {}, std::nullopt, false, {equip()}},
        Case{"one, asked as 0", {0x90}, num(0), true, {equip(), prnstat(0)}},
        Case{"one, asked as 1", {0x90}, num(1), false, {equip()}},
        Case{"one, asked as -1", {0x90}, num(-1), false, {equip()}},
        Case{"one, asked as -32768", {0x90}, num(-32768), false, {equip()}},
        Case{"one, none given", {0x90}, std::nullopt, true, {equip(), prnstat(0)}},
        Case{"one, NIL", {0x90}, Value(), true, {equip(), prnstat(0)}},
        Case{"one, the string 1", {0x90}, str("1"), true, {equip(), prnstat(0)}},
        Case{"one, 65536", {0x90}, num(65536), true, {equip(), prnstat(0)}},
        Case{"one, 65535 is -1", {0x90}, num(65535), false, {equip()}},
        Case{"two, 1.9", {0x10, 0x90}, num(1.9), true, {equip(), prnstat(1)}},
        Case{"two, -0.5", {0x10, 0x90}, num(-0.5), false, {equip(), prnstat(0)}},
        Case{"two, 65537", {0x10, 0x90}, num(65537), true, {equip(), prnstat(1)}},
        Case{"two, 2", {0x90, 0x90}, num(2), false, {equip()}},
        Case{"three, 2", {0x10, 0x10, 0x90}, num(2), true, {equip(), prnstat(2)}},
        Case{"three, 3", {0x90, 0x90, 0x90}, num(3), false, {equip()}}),
    [](const ::testing::TestParamInfo<Case>& info) { return testName(info.param.what); });

// Ready is exactly 90h: not busy and selected, with every other bit clear.
TEST(Isprn, ReadyOnlyForExactly90h) {
    struct Status {
        uint8_t status;
        bool ready;
    };
    // B0h, D0h and 98h contain both bits of 90h plus one more, so a test of those two bits alone
    // would wrongly accept them.
    for (const Status& s : {Status{0x90, true}, Status{0xD0, false}, Status{0x10, false}, Status{0x98, false},
                            Status{0x80, false}, Status{0x91, false}, Status{0xB0, false}, Status{0x92, false},
                            Status{0x00, false}, Status{0xFF, false}}) {
        Machine m;
        // Printer 0 is never ready here, so a true answer can only come from printer 1.
        m.pc.setPrinters({0x10, s.status});
        EXPECT_EQ(m.call("ISPRN", {num(1), num(0)}), Value::logical(s.ready)) << int(s.status);
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        EXPECT_EQ(m.trace.events(), (std::vector<Event>{equip(), prnstat(1)}));
    }
}

}  // namespace
}  // namespace boxkit
