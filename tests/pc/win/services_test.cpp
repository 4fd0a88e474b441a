// The Windows machine services of the host machine against the real thing, as services.sh
// sets it up under wine: CAPSLOCK through the system's keyboard state, CDIR on the system's
// drives (Q: is a folder of the test's own), ISPRN through the print spooler.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

#include <boxkit/context/machine.hpp>
#include <boxkit/pc/host/dosdrives.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/win/spoolerprinters.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

std::unique_ptr<Machine> hostMachine(bool realLocks = true) {
    MachineConfig config;
    config.kind = MachineConfig::Kind::Host;
    config.realLocks = realLocks;
    config.directory = MachineConfig::Directory::Process;  // on Windows the system's drives
    return Machine::build(config);
}

// Runs one statement as a script on the machine.
void run(Machine& m, const std::string& line) {
    Machine::Claim claim(m);
    m.runScript(claim, line + "\n", "services");
}

bool capsOn() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

TEST(WindowsServices, CapsLockTurnsOnAndNeverOff) {
    ASSERT_FALSE(capsOn()) << "a fresh wine server starts with caps lock off";
    auto m = hostMachine();
    run(*m, "CAPSLOCK()");
    EXPECT_TRUE(capsOn());
    EXPECT_NE(m->keyboardFlags() & 0x40, 0);
    // Called again while it is on: no key press, so it stays on.
    run(*m, "CAPSLOCK()");
    EXPECT_TRUE(capsOn());
    EXPECT_NE(m->keyboardFlags() & 0x40, 0);
}

TEST(WindowsServices, CdirOnTheSystemsDrivesFollowsDosRules) {
    ASSERT_TRUE(SetCurrentDirectoryW(L"Q:\\")) << "services.sh maps Q: to a folder";
    auto m = hostMachine();
    EXPECT_EQ(m->currentDirectory(), "Q:\\");
    const struct {
        const char* path;
        bool ok;
        const char* after;  // the current directory then
    } cases[] = {
        {"reports", true, "Q:\\Reports"},                // a name in another case, spelled as the folder is
        {"2026", true, "Q:\\Reports\\2026"},             // relative to the current directory
        {"..\\..\\DATA", true, "Q:\\Data"},
        {"\\missing\\..\\reports", true, "Q:\\Reports"},  // ".." is taken out before any folder is looked up
        {"missing", false, "Q:\\Reports"},               // refused: nothing changes
        {"", false, "Q:\\Reports"},                      // the empty path is refused
        {"Q:", true, "Q:\\Reports"},                     // the drive alone names its current directory
        {"q:/data", true, "Q:\\Data"},                   // either separator, the letter in either case
        {"\\..", true, "Q:\\"},                          // ".." at the root stays there
        {"Y:\\", false, "Q:\\"},                         // no such drive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::callByName(m->pc(), "CDIR", {Value::string(c.path)}), Value::logical(c.ok)) << c.path;
        EXPECT_EQ(m->currentDirectory(), c.after) << c.path;
    }
    // Another drive's directory changes while the current drive stays what it was.
    EXPECT_EQ(test::callByName(m->pc(), "CDIR", {Value::string("C:\\windows")}), Value::logical(true));
    EXPECT_EQ(m->currentDirectory(), "Q:\\");
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    EXPECT_EQ(std::wstring(cwd), L"Q:\\") << "the process follows the current drive";
}

TEST(WindowsServices, IsprnThroughThePrintSpooler) {
    const char* expected = std::getenv("BOXKIT_TEST_PRINTERS");
    ASSERT_NE(expected, nullptr);
    // The default printer first, then the spooler's order.
    std::string names;
    for (const SpoolerPrinter& p : SpoolerPrinters::list()) names += (names.empty() ? "" : " ") + p.name;
    EXPECT_EQ(names, expected);

    auto m = hostMachine(false);
    SpoolerPrinters printers;
    EXPECT_EQ(printers.count(), 2);
    // wine reports no state for a queue (status 0): both read as ready, a third is not there.
    EXPECT_EQ(printers.status(0), prnReady);
    EXPECT_EQ(printers.status(1), prnReady);
    EXPECT_EQ(printers.status(2), prnTimeout);
    EXPECT_EQ(m->pc().equipmentList() >> 14, 2);
    EXPECT_EQ(m->pc().printerStatus(0), prnReady);
}

}  // namespace
}  // namespace boxkit
