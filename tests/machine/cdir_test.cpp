// CDIR: the path up to its first blank or zero byte, handed to the directory service.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/events.hpp"
#include "support/calls.hpp"

namespace boxkit {
namespace {

using namespace test;
using namespace std::string_literals;

// A simulated PC on an in-memory tree: /data/reports, /data/a b, /tmp.
struct Tree : Machine {
    // Shared with the simulated PC, so that a test can add directories and read the current one
    // while the routine works on the same tree.
    std::shared_ptr<MemoryDirectory> dir = std::make_shared<MemoryDirectory>();
    Tree() {
        dir->add("/data/reports");
        dir->add("/data/a b");
        dir->add("/tmp");
        pc.setDirectory(dir);
    }
    std::string cwd() const { return dir->current(); }
};

TEST(Cdir, HandsTheServiceThePathUpToTheFirstBlankOrZeroByte) {
    struct Case {
        std::string arg;
        std::string path;  // as handed to the service
        bool changed;
        std::string cwd;  // afterwards, from /
    };
    // The s suffix keeps the bytes behind an embedded zero; without it the string would end there
    // and the case would test nothing. "/data/a b" exists, yet the blank cuts it to "/data/a",
    // which does not, so the call fails. A leading blank or zero leaves an empty path.
    const Case cases[] = {
        {"/data", "/data", true, "/data"},
        {"/data/reports", "/data/reports", true, "/data/reports"},
        {"/data/reports   ", "/data/reports", true, "/data/reports"},
        {"/data   reports", "/data", true, "/data"},
        {"/data/a b", "/data/a", false, "/"},
        {"/data\0/reports"s, "/data", true, "/data"},
        {"/tmp\0 x"s, "/tmp", true, "/tmp"},
        {"/tmp \0x"s, "/tmp", true, "/tmp"},
        {"data/reports", "data/reports", true, "/data/reports"},
        {"/data/reports/../reports/.", "/data/reports/../reports/.", true, "/data/reports"},
        {"/missing", "/missing", false, "/"},
        {"/data/missing/..", "/data/missing/..", false, "/"},
        {"", "", false, "/"},
        {" ", "", false, "/"},
        {" /data", "", false, "/"},
        {"\0/data"s, "", false, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("argument \"" + c.arg + "\"");
        // Each case needs its own tree, because a successful change would otherwise move the
        // starting point of the next.
        Tree m;
        EXPECT_EQ(m.call("CDIR", {str(c.arg)}), Value::logical(c.changed));
        // The event is expected on failure too: even an empty path is handed over, and it is the
        // service that refuses it.
        EXPECT_EQ(m.trace.events(), std::vector<Event>{chdir(c.path)});
        EXPECT_EQ(m.cwd(), c.cwd);
    }
}

TEST(Cdir, RefusalLeavesTheDirectoryAsItWas) {
    Tree m;
    EXPECT_EQ(m.call("CDIR", {str("/data")}), Value::logical(true));
    EXPECT_EQ(m.call("CDIR", {str("reports")}), Value::logical(true));
    EXPECT_EQ(m.call("CDIR", {str("/nowhere")}), Value::logical(false));
    EXPECT_EQ(m.call("CDIR", {str("")}), Value::logical(false));
    EXPECT_EQ(m.call("CDIR", {str("reports")}), Value::logical(false));  // no /data/reports/reports
    EXPECT_EQ(m.cwd(), "/data/reports");
    // Cut at the blank to "..", which steps up from /data/reports. This also shows that the
    // refusals before it left the directory usable.
    EXPECT_EQ(m.call("CDIR", {str(".. trailing words")}), Value::logical(true));
    EXPECT_EQ(m.cwd(), "/data");
    const std::vector<Event> expected{chdir("/data"), chdir("reports"), chdir("/nowhere"), chdir(""),
                                      chdir("reports"), chdir("..")};
    EXPECT_EQ(m.trace.events(), expected);
}

// Without a string there is no path: false, and the service is not asked.
TEST(Cdir, NoStringNoService) {
    for (const Value& arg : {Value(), num(5), Value::logical(true), Value::date(2020, 2, 29),
                             Value::array({str("/data")}), Value::block()}) {
        Tree m;
        // The valid path in second place must not be used in place of the first argument.
        EXPECT_EQ(m.call("CDIR", {arg, str("/data")}), Value::logical(false));
        EXPECT_TRUE(m.trace.events().empty());
        EXPECT_EQ(m.cwd(), "/");
    }
    Tree m;
    EXPECT_EQ(m.call("CDIR", {}), Value::logical(false));
    EXPECT_TRUE(m.trace.events().empty());
}

TEST(Cdir, ArgumentOneIsUnchanged) {
    for (const std::string& bytes : {"/data/reports  and more"s, "/tmp\0/data"s, "/data"s, " "s, ""s}) {
        for (bool byReference : {false, true}) {
            SCOPED_TRACE(bytes + (byReference ? " by reference" : " by value"));
            Tree m;
            const Value path = str(bytes);
            // Taken before the call, so that the checks below can tell whether the string was
            // moved as well as whether it was altered.
            const uint8_t* view = path.arg().bytes;
            // Points at path itself, so the checks afterwards look at the very value the routine
            // was given.
            const std::vector<Argument> args{{&path, byReference}};
            call("CDIR", args, m.pc);
            EXPECT_EQ(path.arg().len, bytes.size());
            EXPECT_EQ(path.arg().bytes, view);
            // One byte more than the length is compared, to cover the closing zero. A routine that
            // cut the path by writing a zero over the first blank would be caught here.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), bytes.size() + 1), bytes + '\0');
            EXPECT_EQ(path.bytes(), bytes);
        }
    }
}

// The longest string the runtime holds reaches the service whole.
TEST(Cdir, LongestPathIsNotCut) {
    // With the slash in front this makes 65535 bytes, the most a 16-bit length can hold.
    const std::string name(65534, 'x');
    Tree m;
    m.dir->add("/" + name);
    EXPECT_EQ(m.call("CDIR", {str("/" + name)}), Value::logical(true));
    EXPECT_EQ(m.cwd(), "/" + name);
    // Stops the test if there is no event, since the next line indexes the first one.
    ASSERT_EQ(m.trace.events().size(), 1u);
    EXPECT_EQ(m.trace.events()[0].text.size(), 65535u);

    std::string missing = "/" + name;
    // Differs from the existing name in its last byte only, so the refusal shows that the
    // comparison reaches the very end.
    missing.back() = 'y';
    Tree other;
    EXPECT_EQ(other.call("CDIR", {str(missing)}), Value::logical(false));
    EXPECT_EQ(other.cwd(), "/");
}

}  // namespace
}  // namespace boxkit
