// The host PC: the same recorded services as the simulated PC, and the back ends it routes to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boxkit/context/machine.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/linux/lpprinters.hpp>
#include "support/processes.hpp"
#include "support/calls.hpp"

namespace boxkit {
namespace {

// Printers whose answers the test sets, counting the questions.
class ScriptedPrinters final : public Printers {
public:
    // The number of statuses is also the number of printers that count() reports.
    explicit ScriptedPrinters(std::vector<uint8_t> statuses) : statuses_(std::move(statuses)) {}
    uint16_t count() noexcept override { return static_cast<uint16_t>(statuses_.size()); }
    // The question is noted before the range check, so asked also holds numbers of printers that
    // do not exist; those get 0x01, the time-out answer.
    uint8_t status(uint16_t n) noexcept override {
        asked.push_back(n);
        return n < statuses_.size() ? statuses_[n] : 0x01;
    }
    std::vector<uint16_t> asked;

private:
    std::vector<uint8_t> statuses_;
};

// A keyboard that carries only caps lock and keeps what it was told.
class CapsOnly final : public LockKeys {
public:
    // Only the bits in this mask are for the keyboard; the PC keeps the others in its simulated
    // flags.
    uint8_t handles() const noexcept override { return kbCapsLock; }
    // The bits are kept exactly as passed, repeats included, so a test can see both what was
    // filtered out beforehand and how often the keyboard was told.
    void set(uint8_t bits) noexcept override {
        told.push_back(bits);
        on |= bits;
    }
    uint8_t locks() noexcept override { return on; }
    std::vector<uint8_t> told;
    uint8_t on = 0;
};

// The same calls on both PCs, answers and recorded events side by side.
template <typename P>
std::vector<int> exercise(P& pc) {
    // Both PCs must get the same calls in the same order, because the recorded events are compared
    // as a sequence. Results that are not returned, such as the flags and the screen byte, are
    // checked by the caller.
    std::vector<int> answers;
    answers.push_back(pc.videoMode());
    pc.keyboardFlagsOr(0x40);
    answers.push_back(pc.equipmentList());
    answers.push_back(pc.printerStatus(0));
    answers.push_back(pc.printerStatus(2));
    answers.push_back(pc.changeDirectory("", 0));
    pc.busyWait(WaitKind::Ring, 3);
    pc.keyboardFlagsOr(0x21);
    pc.videoMemory(Segment::B800)[0] = 'x';
    return answers;
}

TEST(HostPc, RecordsEveryServiceAsTheSimulatedPcDoes) {
    test::Machine sim;
    sim.pc.setPrinters({0x90, 0x10});
    HostPc host;
    host.sim().setPrinters({0x90, 0x10});
    // With no directory set, the host PC would act on the real process directory and answer
    // differently from the simulated one.
    host.setDirectory(std::make_shared<MemoryDirectory>());
    // The shared calls set caps lock with no lock keys installed, which the host PC announces; the
    // empty handler swallows that message.
    host.setNotice([](std::string_view) {});
    TraceRecorder trace;
    host.attach(&trace);
    // The two calls may run in either order, since each touches only its own PC and its own trace.
    // The traces can be compared only afterwards.
    EXPECT_EQ(exercise(host), exercise(sim.pc));
    EXPECT_EQ(trace.events(), sim.trace.events());
    // 0x40 and then 0x21 were set, so both should hold 0x61.
    EXPECT_EQ(host.sim().keyboardFlags().load(), sim.pc.keyboardFlags().load());
    EXPECT_EQ(host.sim().screen(Segment::B800)[0], 'x');
}

TEST(HostPc, PrinterBackEndAnswersInPlaceOfTheSimulatedList) {
    HostPc pc;
    pc.sim().setPrinters({0x90});
    auto scripted = std::make_unique<ScriptedPrinters>(std::vector<uint8_t>{0x10, 0x90, 0x98, 0x90});
    // The reference is taken before ownership moves to the PC, and is good only while the PC keeps
    // this back end.
    ScriptedPrinters& printers = *scripted;
    pc.setPrinters(std::move(scripted));
    // The printer count sits in the top two bits, so it is capped at 3: four scripted printers
    // give 3 << 14 = 0xC000.
    EXPECT_EQ(pc.equipmentList(), 0xC000) << "no more than three printers";
    EXPECT_EQ(pc.printerStatus(1), 0x90);
    EXPECT_EQ(pc.printerStatus(0), 0x10);
    // The equipment list needed only the count: no status was asked for until printerStatus was
    // called. The check must come before the back end is replaced.
    EXPECT_EQ(printers.asked, (std::vector<uint16_t>{1, 0}));
    pc.setPrinters(nullptr);
    // Without a back end the simulated list answers again: one printer, 1 << 14 = 0x4000.
    EXPECT_EQ(pc.equipmentList(), 0x4000);
}

TEST(HostPc, LockBitsGoToTheKeyboardOthersStaySimulated) {
    HostPc pc;
    std::vector<std::string> notices;
    pc.setNotice([&](std::string_view s) { notices.emplace_back(s); });
    auto keys = std::make_unique<CapsOnly>();
    CapsOnly& caps = *keys;
    pc.setLockKeys(std::move(keys));
    pc.keyboardFlagsOr(0x40);
    // 0x61 is split by the keyboard's mask: 0x40 goes to the keyboard and 0x21 stays in the
    // simulated flags. Caps lock is passed on again although it is already on.
    pc.keyboardFlagsOr(0x61);
    EXPECT_EQ(caps.told, (std::vector<uint8_t>{0x40, 0x40}));
    EXPECT_EQ(pc.sim().keyboardFlags().load(), 0x21);
    EXPECT_TRUE(notices.empty()) << "caps lock was real, nothing to say";
}

TEST(HostPc, SimulatedCapsLockIsAnnouncedOnce) {
    HostPc pc;
    std::vector<std::string> notices;
    pc.setNotice([&](std::string_view s) { notices.emplace_back(s); });
    pc.keyboardFlagsOr(0x20);
    EXPECT_TRUE(notices.empty()) << "only caps lock is announced";
    pc.keyboardFlagsOr(0x40);
    pc.keyboardFlagsOr(0x40);
    ASSERT_EQ(notices.size(), 1u);
    // Only part of the message is compared, so the rest of its wording may change.
    EXPECT_NE(notices[0].find("caps lock is simulated"), std::string::npos);
    EXPECT_EQ(pc.sim().keyboardFlags().load(), 0x60);
}

TEST(HostPc, WithoutAMappingPathsGoToTheHostAsTheyAre) {
    test::ScratchDir dir;
    const std::string saved = std::filesystem::current_path().string();
    HostPc pc;
    // The current path comes back with links resolved, so the target must be resolved too before
    // the two are compared.
    const std::string target = std::filesystem::canonical(dir.path()).string();
    EXPECT_TRUE(pc.changeDirectory(target.c_str(), static_cast<uint16_t>(target.size())));
    EXPECT_EQ(std::filesystem::current_path().string(), target);
    // The DOS path is taken as an ordinary host name, which does not exist, so the call fails and
    // the process stays put.
    EXPECT_FALSE(pc.changeDirectory("C:\\", 3));
    EXPECT_EQ(std::filesystem::current_path().string(), target);
    // A failed EXPECT does not leave the test, so the process still gets back before the scratch
    // folder is destroyed.
    std::filesystem::current_path(saved);
}

TEST(HostSetup, ParsesDrives) {
    // The first equals sign separates letter and folder, and any later one belongs to the folder:
    // "C=a=b" gives a=b. The letter comes back in upper case, and a relative folder stays as
    // written.
    EXPECT_EQ(parseDrive("C=/data"), std::pair('C', std::string("/data")));
    EXPECT_EQ(parseDrive("d=rel/dir"), std::pair('D', std::string("rel/dir")));
    EXPECT_EQ(parseDrive("C=a=b"), std::pair('C', std::string("a=b")));
    for (const char* bad : {"", "C", "C=", "C:/data", "1=/data", "CC=/data", "=/data"})
        EXPECT_EQ(parseDrive(bad), std::nullopt) << bad;
}

// The host machine's back ends as its description names them: simulated printers, no real
// lock keys, DOS drives on a folder.
TEST(HostSetup, InstallsTheBackEndsNamed) {
    test::ScratchDir dir;
    const std::string saved = std::filesystem::current_path().string();
    std::filesystem::create_directory(dir / "Reports");
    MachineConfig config;
    config.kind = MachineConfig::Kind::Host;
    config.printers = MachineConfig::Printers::Simulated;
    config.simulatedPrinters = {0x90, 0x10};
    config.directory = MachineConfig::Directory::Drives;
    config.drives = {"C=" + dir.path()};
    config.realLocks = false;
    auto m = Machine::build(config);
    ASSERT_TRUE(m->isHost());
    // Two simulated printers: 2 << 14 = 0x8000.
    EXPECT_EQ(m->pc().equipmentList(), 0x8000);
    EXPECT_EQ(m->pc().printerStatus(1), 0x10);
    EXPECT_EQ(dynamic_cast<HostPc&>(m->pc()).lockKeys(), nullptr);
    // The length, 10, is that of C:\REPORTS; the drive then reports the folder's spelling on disk.
    EXPECT_TRUE(m->pc().changeDirectory("C:\\REPORTS", 10));
    EXPECT_EQ(m->currentDirectory(), "C:\\Reports");
    // Four printers are more than the two count bits can express, and building the machine throws
    // instead of cutting the list.
    config.simulatedPrinters = {1, 2, 3, 4};
    EXPECT_THROW(Machine::build(config), MachineError);
    std::filesystem::current_path(saved);
}

struct LpCase {
    int raw;
    uint8_t bios;
    const char* what;
};

// Every row follows (raw ^ 0x48) & 0xF8: acknowledge (0x40) and error (0x08) are active low on the
// port and get inverted, and the low three bits are dropped. For example 0xD0 ^ 0x48 = 0x98, while
// 0xDF ^ 0x48 = 0x97 becomes 0x90.
TEST(LpStatusByte, InvertsAcknowledgeAndError) {
    const LpCase cases[] = {
        {0xD8, 0x90, "not busy, selected, no error, no acknowledge: ready"},
        {0xDF, 0x90, "reserved low bits are dropped"},
        {0x58, 0x10, "busy"},
        {0xD0, 0x98, "error line low: I/O error"},
        {0xF8, 0xB0, "paper out"},
        {0x98, 0xD0, "acknowledge line low: acknowledge"},
        {0xC8, 0x80, "not selected"},
        {0x00, 0x48, "all lines low"},
    };
    for (const LpCase& c : cases) EXPECT_EQ(lpStatusByte(c.raw), c.bios) << c.what;
}

// Ports are counted where they exist; one whose status cannot be read times out.
TEST(LpPrinters, CountsPresentPortsAndTimesOutWhereTheIoctlFails) {
    test::ScratchDir dir;
    std::ofstream(dir / "plain") << "not a port\n";
    // The missing path is dropped, so printer 0 is the plain file and printer 1 is /dev/null. Both
    // exist but fail the status request; number 2 is past the end and gives the same answer.
    LpPrinters printers({dir / "missing", dir / "plain", "/dev/null"});
    EXPECT_EQ(printers.present(), (std::vector<std::string>{dir / "plain", "/dev/null"}));
    EXPECT_EQ(printers.count(), 2);
    EXPECT_EQ(printers.status(0), 0x01);
    EXPECT_EQ(printers.status(1), 0x01);
    EXPECT_EQ(printers.status(2), 0x01);
    HostPc pc;
    pc.setPrinters(std::make_unique<LpPrinters>(std::vector<std::string>{dir / "missing"}));
    EXPECT_EQ(pc.equipmentList() & 0xC000, 0);
}

}  // namespace
}  // namespace boxkit
