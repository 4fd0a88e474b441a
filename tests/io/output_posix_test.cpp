// The output writer on a POSIX system: symbolic links, the process's own descriptors, modes,
// descriptors left open, and files that could be written but not replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "scratch.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

using OutputWriterPosix = InScratchFolder;

ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A name that leads to one of the process's own descriptors is written through it: a log opened
// for appending keeps its lines and its inode, however the descriptor is named.
TEST_F(OutputWriterPosix, TheProcesssOwnDescriptorsAreWrittenThroughNeverReplaced) {
    writeAll("log.txt", "kept\n");
    const int fd = ::open("log.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ino_t inode = inodeOf("log.txt");
    const std::string n = std::to_string(fd);
    fs::create_symlink("/dev/fd/" + n, "link");
    const std::string names[] = {"/dev/fd/" + n, "/proc/self/fd/" + n, "/proc/" + std::to_string(::getpid()) + "/fd/" + n,
                                 "/proc/thread-self/fd/" + n, "link"};
    std::string expected = "kept\n";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Output out(name, {}, {}, "test");
        EXPECT_FALSE(out.toStandardOutput());
        out.write(name + "\n");
        out.commit();
        expected += name + "\n";
        EXPECT_EQ(readAll("log.txt"), expected);
        EXPECT_EQ(inodeOf("log.txt"), inode) << "replaced";
    }
    // Two names of the descriptor are one place; the file it writes is the same file as well.
    const Output a("/dev/fd/" + n, {}, {}, "test");
    const Output b("link", {}, {}, "test");
    const Output c("log.txt", {}, {}, "test");
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_TRUE(a.sameAs(c));
    EXPECT_TRUE(c.sameAs(b));
    ::close(fd);
    // Standard output by one of its names.
    EXPECT_TRUE(Output("/dev/stdout", {}, {}, "test").toStandardOutput());
    EXPECT_TRUE(Output("/proc/self/fd/1", {}, {}, "test").sameAs(Output()));
}

TEST_F(OutputWriterPosix, ADescriptorThatCannotBeWrittenIsAnErrorAndNothingElse) {
    writeAll("input.txt", "read only");
    const int fd = ::open("input.txt", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string name = "/dev/fd/" + std::to_string(fd);
    try {
        Output out(name, {}, {}, "test");
        ADD_FAILURE() << "a descriptor open for reading was taken";
    } catch (const OutputError& e) {
        EXPECT_EQ(e.kind(), OutputError::Kind::Failure);
        EXPECT_EQ(std::string(e.what()), "cannot write '" + name + "': its descriptor " + std::to_string(fd) + " is open for reading only");
    }
    ::close(fd);
    EXPECT_EQ(readAll("input.txt"), "read only");
    // A descriptor that is not open.
    EXPECT_THROW(Output(name, {}, {}, "test"), OutputError);
    EXPECT_EQ(entries(dir()), 1u);
}

// A dangling link makes the file it names, found from the link's own folder, through a chain of
// links; the link and its target name one new file.
TEST_F(OutputWriterPosix, DanglingLinksAreFollowedFromTheirOwnFolders) {
    fs::create_directories("sub/deeper");
    fs::create_directory("other");
    fs::create_symlink("new.bin", "sub/link");              // sub/new.bin
    fs::create_symlink("../other/next", "sub/deeper/hop");  // sub/other/next: no such folder
    fs::create_symlink("../other/next", "sub/chain");       // other/next, itself a link
    fs::create_symlink("final.bin", "other/next");          // other/final.bin
    writeOutput("sub/link", "one");
    EXPECT_EQ(readAll("sub/new.bin"), "one");
    EXPECT_FALSE(fs::exists("new.bin"));
    writeOutput("sub/chain", "two");
    EXPECT_EQ(readAll("other/final.bin"), "two");
    EXPECT_TRUE(fs::is_symlink("sub/chain"));
    EXPECT_TRUE(fs::is_symlink("other/next"));
    EXPECT_THROW(Output("sub/deeper/hop", {}, {}, "test"), OutputError);

    fs::create_symlink("missing.bin", "dangling");
    fs::create_symlink(dir() / "missing.bin", "absolute");
    const Output link("dangling", {}, {}, "test");
    EXPECT_TRUE(link.sameAs(Output("missing.bin", {}, {}, "test")));
    EXPECT_TRUE(link.sameAs(Output("absolute", {}, {}, "test")));
    EXPECT_FALSE(link.sameAs(Output("sub/link", {}, {}, "test")));
}

// The replaced file keeps its whole mode, set-user-ID, set-group-ID and sticky bits included.
TEST_F(OutputWriterPosix, AReplacedFileKeepsItsSpecialModeBits) {
    for (const mode_t mode : {mode_t{07755}, mode_t{04711}, mode_t{02640}, mode_t{01600}}) {
        SCOPED_TRACE(mode);
        writeAll("tool.bin", "old");
        ASSERT_EQ(::chmod("tool.bin", mode), 0);
        ASSERT_EQ(modeOf("tool.bin"), mode);
        const ino_t before = inodeOf("tool.bin");
        writeOutput("tool.bin", "new");
        EXPECT_EQ(readAll("tool.bin"), "new");
        EXPECT_NE(inodeOf("tool.bin"), before) << "written in place, not replaced";
        EXPECT_EQ(modeOf("tool.bin"), mode);
        fs::remove("tool.bin");
    }
}

// A new file gets 0666 less the umask, as the shell's > gives it.
TEST_F(OutputWriterPosix, ANewFileTakesTheUmask) {
    const mode_t saved = ::umask(0);
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        writeOutput("new.bin", "x");
        EXPECT_EQ(modeOf("new.bin"), 0666 & ~mask);
        fs::remove("new.bin");
    }
    ::umask(saved);
}

size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Every way of writing closes what it opened: replaced, new, in place, through a descriptor,
// refused, and left without commit.
TEST_F(OutputWriterPosix, OutputsLeaveNoDescriptorOpen) {
    writeAll("old.bin", "old");
    fs::create_directory("folder");
    const size_t before = openDescriptors();
    for (int k = 0; k < 50; ++k) {
        writeOutput("old.bin", "replaced " + std::to_string(k));
        writeOutput("new" + std::to_string(k) + ".bin", "new");
        writeOutput("/dev/null", "in place");
        writeOutput("/dev/fd/2", "");
        EXPECT_THROW(Output("folder", {}, {}, "test"), OutputError);
        Output abandoned("old.bin", {}, {}, "test");
        abandoned.write("never committed");
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(readAll("old.bin"), "replaced 49");
}

// As root, with the effective user nobody's for the scope.
struct AsNobody {
    bool ok = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    ~AsNobody() {
        if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
    }
};

// In a sticky folder a file of another user can be written but not renamed over: that is found
// out when the output is made, before anything runs, and the file is left as it was.
TEST_F(OutputWriterPosix, AFileOfAnotherUserInAStickyFolderIsFoundOutAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of two other users and act as one of them";
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    fs::create_directory("shared");
    ASSERT_EQ(::chmod("shared", 01777), 0);
    writeAll("shared/theirs.txt", "theirs");
    ASSERT_EQ(::chmod("shared/theirs.txt", 0666), 0);
    writeAll("shared/mine.txt", "mine");
    ASSERT_EQ(::chown("shared/mine.txt", 65534, 65534), 0);
    writeAll("shared/third.txt", "a third user's");
    ASSERT_EQ(::chown("shared/third.txt", 65533, 65533), 0);
    {
        AsNobody nobody;
        ASSERT_TRUE(nobody.ok);
        try {
            Output out("shared/theirs.txt", {}, {}, "test");
            ADD_FAILURE() << "taken: the rename at the end would fail";
        } catch (const OutputError& e) {
            EXPECT_EQ(e.kind(), OutputError::Kind::Unreplaceable);
            EXPECT_EQ(std::string(e.what()),
                      "cannot replace 'shared/theirs.txt' whole: its folder is sticky, and neither the folder nor the file is the user's");
        }
        // The user's own file there is replaced.
        writeOutput("shared/mine.txt", "replaced");
    }
    EXPECT_EQ(readAll("shared/theirs.txt"), "theirs");
    EXPECT_EQ(readAll("shared/mine.txt"), "replaced");
    // Root may replace anyone's file there.
    writeOutput("shared/third.txt", "replaced by root");
    EXPECT_EQ(readAll("shared/third.txt"), "replaced by root");
    EXPECT_EQ(entries(dir() / "shared"), 3u);
}

// A file that is a mount point of its own (a bind-mounted file) cannot be renamed over either.
TEST_F(OutputWriterPosix, AFileThatIsAMountPointIsFoundOutAtOnce) {
    writeAll("source.txt", "source");
    writeAll("mounted.txt", "under the mount");
    if (::mount((dir() / "source.txt").c_str(), (dir() / "mounted.txt").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a file here (needs root and a mount namespace that allows it)";
    try {
        Output out("mounted.txt", {}, {}, "test");
        ADD_FAILURE() << "taken: the rename at the end would fail";
    } catch (const OutputError& e) {
        EXPECT_EQ(e.kind(), OutputError::Kind::Unreplaceable);
        EXPECT_EQ(std::string(e.what()), "cannot replace 'mounted.txt' whole: it is a mount point of its own");
    }
    EXPECT_EQ(readAll("mounted.txt"), "source");
    ::umount2((dir() / "mounted.txt").c_str(), MNT_DETACH);
    EXPECT_EQ(entries(dir()), 2u);
}

}  // namespace
}  // namespace boxkit::test
