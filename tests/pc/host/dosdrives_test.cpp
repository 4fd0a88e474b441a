// DOS drives on real temporary folders: the change-directory rules, step by step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include <boxkit/pc/host/dosdrives.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include "support/processes.hpp"
#include "support/calls.hpp"

namespace boxkit {
namespace {

namespace fs = std::filesystem;

// getcwd gives the path with symbolic links resolved, so the paths it is compared with must be
// resolved as well. On failure the result is the empty string, which equals no folder of the
// fixture.
std::string processDirectory() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

// Two drive folders and one outside them; the test process goes back where it was.
class DosDrivesTest : public testing::Test {
protected:
    // canonical() resolves links in the temporary folder's own path; otherwise a temporary folder
    // reached through a link would never compare equal to what processDirectory() returns.
    void SetUp() override {
        c_ = fs::canonical(tmp_.path()).string() + "/c";
        d_ = fs::canonical(tmp_.path()).string() + "/d";
        outside_ = fs::canonical(tmp_.path()).string() + "/outside";
        // Case and CASE differ only in letter case, so the tests need a host file system that
        // keeps them apart. They give the lookup two candidates for one DOS name.
        for (const std::string& p : {c_ + "/DATA/Reports", c_ + "/Mixed/Case", c_ + "/Mixed/CASE", d_ + "/Work/Sub",
                                     outside_ + "/secret"})
            fs::create_directories(p);
        // The stream is a temporary, so the file is written and closed by the end of the
        // statement.
        std::ofstream(c_ + "/file.txt") << "not a folder\n";
        // One link stays inside the drive and two leave it. A relative target counts from the
        // folder that holds the link, so DATA/up leads through c/DATA/../../outside to the same
        // folder as link_out.
        fs::create_directory_symlink(c_ + "/DATA", c_ + "/link_in");
        fs::create_directory_symlink(outside_, c_ + "/link_out");
        fs::create_directory_symlink("../../outside", c_ + "/DATA/up");
    }
    // TearDown runs before the members are destroyed, so the process has left the scratch folder
    // by the time tmp_ goes away, and the next test starts from an existing directory.
    void TearDown() override { ::chdir(saved_.c_str()); }

    // Filled while the fixture is constructed, before SetUp or a DosDrives can move the process.
    const std::string saved_ = processDirectory();
    test::ScratchDir tmp_;
    std::string c_, d_, outside_;
};

// Rows build on each other: each path is applied to the state the row before left behind, so
// moving or removing one changes what the later ones mean.
struct Step {
    const char* path;
    bool ok;
    const char* c;       // drive C's directory afterwards
    const char* d;       // drive D's directory afterwards
    // A host path with links resolved, hence not just the DOS path with its slashes turned: after
    // \LINK_IN\reports drive C reports C:\link_in\Reports while the process is in /DATA/Reports.
    const char* folder;  // the process's directory afterwards, below C's folder
};

TEST_F(DosDrivesTest, FollowsDosRules) {
    // The lower-case d maps drive D all the same, as the steps below show by asking for 'D'.
    DosDrives drives({{'C', c_}, {'d', d_}});
    EXPECT_EQ(drives.current(), "C:\\");
    EXPECT_EQ(processDirectory(), c_);
    // A path without a letter applies to the current drive and a letter without a backslash to
    // that drive's own directory: "sub" is looked for below C:\DATA\Reports and fails, while
    // "D:SUB" starts from D:\Work and succeeds. Names match in any case, but \mixed\case fits two
    // folders and neither exactly, so it is refused; \MIXED\CASE is settled by the exact CASE. A
    // link leading out of the drive is refused, even in the middle of a path.
    const Step steps[] = {
        {"DATA", true, "C:\\DATA", "D:\\", "/DATA"},
        {"reports", true, "C:\\DATA\\Reports", "D:\\", "/DATA/Reports"},
        {"..", true, "C:\\DATA", "D:\\", "/DATA"},
        {"..\\..", true, "C:\\", "D:\\", ""},   // ".." at the root stays there
        {"DATA", true, "C:\\DATA", "D:\\", "/DATA"},
        {"\\", true, "C:\\", "D:\\", ""},
        {"c:/data/REPORTS/", true, "C:\\DATA\\Reports", "D:\\", "/DATA/Reports"},
        {".", true, "C:\\DATA\\Reports", "D:\\", "/DATA/Reports"},
        {"d:work", true, "C:\\DATA\\Reports", "D:\\Work", "/DATA/Reports"},
        {"D:", true, "C:\\DATA\\Reports", "D:\\Work", "/DATA/Reports"},
        {"sub", false, "C:\\DATA\\Reports", "D:\\Work", "/DATA/Reports"},
        {"D:SUB", true, "C:\\DATA\\Reports", "D:\\Work\\Sub", "/DATA/Reports"},
        {"D:\\..\\..\\Work\\Sub", true, "C:\\DATA\\Reports", "D:\\Work\\Sub", "/DATA/Reports"},
        {"D:..\\..", true, "C:\\DATA\\Reports", "D:\\", "/DATA/Reports"},
        {"E:\\", false, "C:\\DATA\\Reports", "D:\\", "/DATA/Reports"},
        {"E:", false, "C:\\DATA\\Reports", "D:\\", "/DATA/Reports"},
        {"", false, "C:\\DATA\\Reports", "D:\\", "/DATA/Reports"},
        {"\\mixed\\case", false, "C:\\DATA\\Reports", "D:\\", "/DATA/Reports"},
        {"\\MIXED\\CASE", true, "C:\\Mixed\\CASE", "D:\\", "/Mixed/CASE"},
        {"\\Mixed\\Case", true, "C:\\Mixed\\Case", "D:\\", "/Mixed/Case"},
        {"\\file.txt", false, "C:\\Mixed\\Case", "D:\\", "/Mixed/Case"},
        {"\\missing\\..\\Mixed\\Case", true, "C:\\Mixed\\Case", "D:\\", "/Mixed/Case"},  // never looked up
        {"\\missing\\.\\..\\nowhere", false, "C:\\Mixed\\Case", "D:\\", "/Mixed/Case"},
        {"\\link_out", false, "C:\\Mixed\\Case", "D:\\", "/Mixed/Case"},
        {"\\link_out\\x", false, "C:\\Mixed\\Case", "D:\\", "/Mixed/Case"},
        {"\\DATA\\up", false, "C:\\Mixed\\Case", "D:\\", "/Mixed/Case"},
        {"\\LINK_IN\\reports", true, "C:\\link_in\\Reports", "D:\\", "/DATA/Reports"},
        {"..\\..", true, "C:\\", "D:\\", ""},
        {"C:\\DATA\\..\\..", true, "C:\\", "D:\\", ""},
    };
    // All the state is compared after every step, so a refused path must leave both drives and the
    // process where they were. The current drive stays C throughout, even after a successful "D:".
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("path \"") + s.path + "\"");
        EXPECT_EQ(drives.change(s.path), s.ok);
        EXPECT_EQ(drives.current('C'), s.c);
        EXPECT_EQ(drives.current('D'), s.d);
        EXPECT_EQ(drives.currentDrive(), 'C');
        EXPECT_EQ(processDirectory(), c_ + s.folder);
    }
}

// The mapping lists D before C to show that order, not the letter, picks the current drive.
TEST_F(DosDrivesTest, ProcessFollowsOnlyTheCurrentDrive) {
    DosDrives drives({{'D', d_}, {'C', c_}});
    EXPECT_EQ(drives.currentDrive(), 'D') << "the first drive given is current";
    EXPECT_EQ(processDirectory(), d_);
    // Changing C while D is current only records the new directory for C; the process stays in D's
    // folder. The hostPath check at the end finds the recorded value.
    EXPECT_TRUE(drives.change("C:\\DATA"));
    EXPECT_EQ(processDirectory(), d_);
    // With no letter the path goes to D, the current drive, although C was named last.
    EXPECT_TRUE(drives.change("\\WORK"));
    EXPECT_EQ(processDirectory(), d_ + "/Work");
    EXPECT_EQ(drives.current(), "D:\\Work");
    EXPECT_EQ(drives.hostPath('c'), c_ + "/DATA");
}

// The first and the last letters are drives like any other.
TEST_F(DosDrivesTest, DrivesAAndZAreUsable) {
    DosDrives drives({{'a', c_}, {'Z', d_}});
    EXPECT_EQ(drives.currentDrive(), 'A');
    EXPECT_EQ(drives.current(), "A:\\");
    EXPECT_TRUE(drives.change("DATA"));
    EXPECT_EQ(drives.current(), "A:\\DATA");
    EXPECT_TRUE(drives.change("z:\\work"));
    EXPECT_EQ(drives.current('Z'), "Z:\\Work");
    EXPECT_TRUE(drives.change("Z:SUB"));
    EXPECT_EQ(drives.current('Z'), "Z:\\Work\\Sub");
    EXPECT_EQ(drives.hostPath('z'), d_ + "/Work/Sub");
    // Y is a valid letter with no folder mapped, so the change fails and the process stays in A's
    // directory.
    EXPECT_FALSE(drives.change("Y:\\"));
    EXPECT_EQ(processDirectory(), c_ + "/DATA");
}

TEST_F(DosDrivesTest, StartsInTheProcessDirectoryWhereItLiesInside) {
    // The process must be moved before the drives are constructed, since the constructor takes its
    // starting directory from there.
    ASSERT_EQ(::chdir((c_ + "/DATA/Reports").c_str()), 0);
    DosDrives drives({{'C', c_}, {'D', d_}});
    EXPECT_EQ(drives.current(), "C:\\DATA\\Reports");
    // The process directory does not lie below D's folder, so D starts at its root.
    EXPECT_EQ(drives.current('D'), "D:\\");
    EXPECT_EQ(processDirectory(), c_ + "/DATA/Reports");
    EXPECT_TRUE(drives.change(".."));
    EXPECT_EQ(processDirectory(), c_ + "/DATA");
}

// In turn: a letter that is none, one letter given twice in different case, a folder that does not
// exist, and a file in place of a folder.
TEST_F(DosDrivesTest, RefusesBadMappings) {
    using Map = std::vector<std::pair<char, std::string>>;
    EXPECT_THROW(DosDrives(Map{{'1', c_}}), std::invalid_argument);
    EXPECT_THROW(DosDrives(Map{{'C', c_}, {'c', d_}}), std::invalid_argument);
    EXPECT_THROW(DosDrives(Map{{'C', c_ + "/nowhere"}}), std::invalid_argument);
    EXPECT_THROW(DosDrives(Map{{'C', c_ + "/file.txt"}}), std::invalid_argument);
    EXPECT_EQ(processDirectory(), saved_) << "a refused mapping does not move the process";
}

// CDIR on a HostPc with a drive mapped.
TEST_F(DosDrivesTest, ThroughTheHostPc) {
    HostPc pc;
    // Shared ownership lets the test ask the drives directly after the PC has been given them.
    auto drives = std::make_shared<DosDrives>(std::vector<std::pair<char, std::string>>{{'C', c_}});
    pc.setDirectory(drives);
    TraceRecorder trace;
    pc.attach(&trace);
    // The path ends at the blanks: the trace below holds "C:\data" without the rest of the
    // argument.
    EXPECT_EQ(test::callByName(pc, "CDIR", {test::str("C:\\data  ignored")}), Value::logical(true));
    EXPECT_EQ(test::callByName(pc, "CDIR", {test::str("missing")}), Value::logical(false));
    EXPECT_EQ(test::callByName(pc, "CDIR", {test::str("d:\\")}), Value::logical(false));
    EXPECT_EQ(drives->current(), "C:\\DATA");
    EXPECT_EQ(processDirectory(), c_ + "/DATA");
    // Refused changes are recorded like successful ones, and the text is the path as asked for,
    // not the spelling found on disk: "C:\data", although the drive then reports C:\DATA.
    const std::vector<Event> expected{{.op = Event::Op::Chdir, .text = "C:\\data"},
                                      {.op = Event::Op::Chdir, .text = "missing"},
                                      {.op = Event::Op::Chdir, .text = "d:\\"}};
    EXPECT_EQ(trace.events(), expected);
}

}  // namespace
}  // namespace boxkit
