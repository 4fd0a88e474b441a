// Printers through the print system: the status byte for each state, and the same read back
// from a private scheduler that the fixture starts, fills with queues and stops.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <tuple>

#include <boxkit/pc/linux/cupsprinters.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include "support/calls.hpp"
#include "support/processes.hpp"
#include "support/scheduler.hpp"

namespace boxkit {
namespace {

using test::Child;
using test::run;
using test::Scheduler;
using test::schedulerMissing;
using test::ScratchDir;

struct StateCase {
    const char* what;
    // In order: the queue's name, its IPP state (3 idle, 4 processing, 5 stopped), whether it
    // accepts jobs, and its state reasons.
    CupsPrinter printer;
    uint8_t status;
};

TEST(CupsStatusByte, FollowsTheTable) {
    // Idle gives 0x90, processing 0x10, and stopped, rejecting or failing 0x08. Being out of paper
    // adds 0x20, as in 0x90 + 0x20 = 0xB0 and 0x08 + 0x20 = 0x28. Offline, timed out and an
    // unknown state give 0x01 alone, whatever else is reported. A reason is compared as a whole
    // keyword with its severity suffix set aside: media-empty-error and media-empty both count,
    // media-emptying-report does not.
    const StateCase cases[] = {
        {"idle, accepting", {"p", 3, true, {}}, 0x90},
        {"idle with a report", {"p", 3, true, {"cups-waiting-for-job-completed-report"}}, 0x90},
        {"idle with a warning", {"p", 3, true, {"toner-low-warning"}}, 0x90},
        {"idle with another error", {"p", 3, true, {"door-open-error"}}, 0x08},
        {"processing", {"p", 4, true, {}}, 0x10},
        {"stopped", {"p", 5, true, {"paused"}}, 0x08},
        {"idle, rejecting", {"p", 3, false, {}}, 0x08},
        {"processing, rejecting", {"p", 4, false, {}}, 0x08},
        {"processing out of paper", {"p", 4, true, {"media-empty-error"}}, 0x30},
        {"idle, paper wanted", {"p", 3, true, {"media-needed-warning"}}, 0xB0},
        {"idle, paper empty, bare keyword", {"p", 3, true, {"media-empty"}}, 0xB0},
        {"stopped out of paper", {"p", 5, true, {"media-empty-error", "paused"}}, 0x28},
        {"a look-alike keyword is not out of paper", {"p", 3, true, {"media-emptying-report"}}, 0x90},
        {"paper low is not out of paper", {"p", 3, true, {"media-low-warning"}}, 0x90},
        {"offline", {"p", 4, true, {"offline-report"}}, 0x01},
        {"offline while idle", {"p", 3, true, {"offline"}}, 0x01},
        {"timed out", {"p", 5, true, {"timed-out-error", "media-empty-error"}}, 0x01},
        {"a state the scheduler does not define", {"p", 7, true, {}}, 0x01},
    };
    for (const StateCase& c : cases) EXPECT_EQ(cupsStatusByte(c.printer), c.status) << c.what;
}

// Runs f on a thread of its own and waits at most ceiling for it; a call that hangs fails
// the test instead of holding it up.
template <typename F>
auto within(std::chrono::seconds ceiling, F f) -> std::optional<decltype(f())> {
    // The task is shared with the thread, because after a time-out this function returns while the
    // call may still be running inside it.
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    // Detached, since joining would wait for the very call that hangs. A future from std::async
    // would not do either: its destructor waits as well.
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(ceiling) != std::future_status::ready) return std::nullopt;
    // An exception thrown by f is kept in the future and comes out here, on the test's own thread.
    return result.get();
}

// Far above the 200 ms and 0.3 s limits the tests set, so that a slow machine does not trip it and
// only a real hang does.
constexpr auto ceiling = std::chrono::seconds(20);


struct LiveCase {
    const char* what;
    const char* uri;
    // What is done to the queue before its status is read.
    enum Action { None, Job, Disable, Reject } action;
    uint8_t status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LiveCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.what; }

class CupsLive : public testing::TestWithParam<LiveCase> {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no body sees a null
        // scheduler_.
        if (const std::string why = schedulerMissing(); !why.empty()) GTEST_SKIP() << why;
        scheduler_ = std::make_unique<Scheduler>();
    }
    // A pointer, because the scheduler may be started only after the check that it is available.
    // Each test gets a fresh one.
    std::unique_ptr<Scheduler> scheduler_;
};

// Each state of a single queue, read back through the equipment list and the printer
// status as the printer-test routine reads them.
TEST_P(CupsLive, StatusByteOfEachState) {
    const LiveCase& c = GetParam();
    scheduler_->addQueue("q", c.uri);
    switch (c.action) {
        case LiveCase::None: break;
        case LiveCase::Job: scheduler_->startJob("q"); break;
        case LiveCase::Disable: scheduler_->tool({"cupsdisable", "q"}); break;
        case LiveCase::Reject: scheduler_->tool({"cupsreject", "q"}); break;
    }
    // A fatal failure inside a helper returns only from that helper, so the test has to stop
    // itself here rather than read the status of a queue that was not set up.
    if (HasFatalFailure()) return;
    HostPc pc;
    pc.setPrinters(std::make_unique<CupsPrinters>(scheduler_->socket()));
    TraceRecorder trace;
    pc.attach(&trace);
    // One queue is one printer: 1 << 14 = 0x4000. The mask leaves the other equipment bits out of
    // the comparison.
    EXPECT_EQ(pc.equipmentList() & 0xC000, 0x4000);
    EXPECT_EQ(pc.printerStatus(0), c.status) << scheduler_->log();
    EXPECT_EQ(pc.printerStatus(1), 0x01) << "a printer that is not there times out";
    const std::vector<Event> expected{{.op = Event::Op::Equip},
                                      {.op = Event::Op::Prnstat, .i = 0},
                                      {.op = Event::Op::Prnstat, .i = 1}};
    EXPECT_EQ(trace.events(), expected);

    // Clears the direct calls, so that the next comparison holds only what ISPRN itself asks for.
    trace.clear();
    // Only 0x90 counts as ready. A queue that is processing (0x10) is healthy, yet the answer is
    // still false.
    EXPECT_EQ(test::callByName(pc, "ISPRN", {test::num(0)}), Value::logical(c.status == 0x90));
    EXPECT_EQ(test::callByName(pc, "ISPRN", {test::num(1)}), Value::logical(false));
    // ISPRN reads the equipment list first and asks for a status only if the printer is among
    // those counted. With one queue, printer 0 causes two events and printer 1 just one, its
    // equipment query.
    const std::vector<Event> asked{{.op = Event::Op::Equip}, {.op = Event::Op::Prnstat, .i = 0}, {.op = Event::Op::Equip}};
    EXPECT_EQ(trace.events(), asked);
}

// The fake: rows all start a job, and a reason they carry in their address is the one the expected
// status reflects. With a job running, paper trouble gives 0x10 + 0x20 = 0x30, not the 0xB0 of an
// idle queue.
INSTANTIATE_TEST_SUITE_P(
    Rows, CupsLive,
    testing::Values(LiveCase{"idle and accepting", "file:///dev/null", LiveCase::None, 0x90},
                    LiveCase{"processing", "fake:/none", LiveCase::Job, 0x10},
                    LiveCase{"stopped", "file:///dev/null", LiveCase::Disable, 0x08},
                    LiveCase{"not accepting", "file:///dev/null", LiveCase::Reject, 0x08},
                    LiveCase{"out of paper while printing", "fake:/media-empty-error", LiveCase::Job, 0x30},
                    LiveCase{"paper wanted while printing", "fake:/media-needed-warning", LiveCase::Job, 0x30},
                    LiveCase{"offline", "fake:/offline-report", LiveCase::Job, 0x01},
                    LiveCase{"timed out", "fake:/timed-out-error", LiveCase::Job, 0x01}),
    [](const testing::TestParamInfo<LiveCase>& info) {
        // Test names may not contain blanks, so only letters and digits are kept: "not accepting"
        // becomes notaccepting. The rows must still differ after that, since names have to be
        // unique. The cast is needed because isalnum is undefined for negative char values.
        std::string name;
        for (const char* p = info.param.what; *p != 0; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// Starts a scheduler for each test as CupsLive does, but leaves the queues to the test, for cases
// with several queues or none.
class CupsScheduler : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = schedulerMissing(); !why.empty()) GTEST_SKIP() << why;
        scheduler_ = std::make_unique<Scheduler>();
    }
    std::unique_ptr<Scheduler> scheduler_;
};

TEST_F(CupsScheduler, DefaultFirstThenByNameThreeAtMost) {
    // Added out of order, so that the expected list cannot come from the order of creation.
    for (const char* q : {"delta", "Alpha", "echo", "charlie", "bravo"}) scheduler_->addQueue(q, "file:///dev/null");
    scheduler_->tool({"lpadmin", "-d", "delta"});
    scheduler_->tool({"cupsdisable", "Alpha"});
    CupsPrinters printers(scheduler_->socket());
    const auto list = printers.list();
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> names;
    for (const CupsPrinter& p : *list) names.push_back(p.name);
    // The default, delta, moves to the front, the others follow by name, and the cut to three
    // comes last, dropping charlie and echo. The disabled Alpha keeps its place and only its
    // status changes.
    EXPECT_EQ(names, (std::vector<std::string>{"delta", "Alpha", "bravo"}));
    EXPECT_EQ(printers.count(), 3);
    EXPECT_EQ(printers.status(0), 0x90);
    EXPECT_EQ(printers.status(1), 0x08);
    // Five queues exist, but number 3 is beyond the three that are listed and times out.
    EXPECT_EQ(printers.status(3), 0x01);
}

TEST_F(CupsScheduler, UsersDefaultComesBeforeTheSchedulers) {
    for (const char* q : {"a", "b", "c"}) scheduler_->addQueue(q, "file:///dev/null");
    scheduler_->tool({"lpadmin", "-d", "b"});
    ::setenv("PRINTER", "c", 1);
    // PRINTER is set only around this call, because the environment is shared by the whole process
    // and would change the order in later tests.
    const auto list = CupsPrinters(scheduler_->socket()).list();
    ::unsetenv("PRINTER");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 3u);
    // The user's c leads. The scheduler's default b then has no precedence left and falls into
    // name order behind a.
    EXPECT_EQ((*list)[0].name, "c");
    EXPECT_EQ((*list)[1].name, "a");
    EXPECT_EQ((*list)[2].name, "b");
}

// One CupsPrinters object is kept through all the changes, so a status or queue list remembered
// from an earlier call would fail here.
TEST_F(CupsScheduler, StateIsLiveOnEveryCall) {
    scheduler_->addQueue("q", "file:///dev/null");
    CupsPrinters printers(scheduler_->socket());
    EXPECT_EQ(printers.status(0), 0x90);
    scheduler_->tool({"cupsreject", "q"});
    EXPECT_EQ(printers.status(0), 0x08);
    scheduler_->tool({"cupsaccept", "q"});
    EXPECT_EQ(printers.status(0), 0x90);
    scheduler_->addQueue("r", "file:///dev/null");
    EXPECT_EQ(printers.count(), 2);
}

TEST_F(CupsScheduler, NoQueuesMeansNoPrinters) {
    CupsPrinters printers(scheduler_->socket());
    const auto list = printers.list();
    // A scheduler without queues gives an empty list; no value at all is kept for one that cannot
    // be reached. Both count as no printers.
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(printers.count(), 0);
}

TEST_F(CupsScheduler, ClientConfigurationNamesTheScheduler) {
    scheduler_->addQueue("q", "file:///dev/null");
    CupsPrinters printers;  // CUPS_SERVER, set by the fixture
    EXPECT_EQ(printers.count(), 1);
    EXPECT_EQ(printers.status(0), 0x90);
}

TEST_F(CupsScheduler, StoppedSchedulerTimesOutWithoutHanging) {
    scheduler_->addQueue("q", "file:///dev/null");
    HostPc pc;
    pc.setPrinters(std::make_unique<CupsPrinters>(scheduler_->socket()));
    // Shows that the printer answers while the scheduler runs, so the failures after stop() can
    // come only from its absence.
    ASSERT_EQ(test::callByName(pc, "ISPRN", {}), Value::logical(true));
    scheduler_->stop();
    // All three services share one time limit and are asked in turn, since values in a braced or
    // plain argument list are not what matters here: only that the whole group returns.
    const auto answer = within(ceiling, [&pc] {
        return std::tuple(pc.equipmentList(), pc.printerStatus(0), test::callByName(pc, "ISPRN", {}));
    });
    ASSERT_TRUE(answer.has_value()) << "the printer services hung without a scheduler";
    EXPECT_EQ(std::get<0>(*answer) & 0xC000, 0);
    EXPECT_EQ(std::get<1>(*answer), 0x01);
    EXPECT_EQ(std::get<2>(*answer), Value::logical(false));
}

// A socket that takes connections and never answers stands for a stuck scheduler.
TEST(CupsNoAnswer, SilentSchedulerTimesOut) {
    ScratchDir dir;
    const std::string path = dir / "silent.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // sun_path is a short fixed array, so the copy is bounded by its size and always ends in a
    // zero byte.
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nothing ever calls accept, but the kernel completes connections into the backlog. The
    // connect therefore succeeds and the limit put to the test is the one on the answer.
    ASSERT_EQ(::listen(fd, 8), 0);
    CupsPrinters printers(path, CupsLimits{.connectMs = 200, .answerSeconds = 0.3});
    const auto answer = within(ceiling, [&printers] { return std::pair(printers.count(), printers.status(0)); });
    ::close(fd);
    ASSERT_TRUE(answer.has_value()) << "a silent scheduler held the printer services up";
    EXPECT_EQ(answer->first, 0);
    EXPECT_EQ(answer->second, 0x01);
}

// A listening port whose queue of connections is full leaves a connect unanswered.
TEST(CupsNoAnswer, UnansweredConnectTimesOut) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero, so the kernel picks a free one; getsockname below reads it back for
    // the address given to CupsPrinters.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    // These take up the small backlog. They are non-blocking, because a connect that finds the
    // queue full would otherwise hold up the test itself, and they stay open until the answer is
    // in.
    for (int i = 0; i < 4; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    CupsPrinters printers("127.0.0.1:" + std::to_string(ntohs(a.sin_port)),
                          CupsLimits{.connectMs = 200, .answerSeconds = 0.3});
    const auto answer = within(ceiling, [&printers] { return printers.status(0); });
    // Closed before the assertion, which would leave the test early on failure.
    for (int c : fillers) ::close(c);
    ::close(fd);
    ASSERT_TRUE(answer.has_value()) << "an unanswered connect held the printer services up";
    EXPECT_EQ(*answer, 0x01);
}

TEST(CupsNoAnswer, NoSchedulerAtAll) {
    ScratchDir dir;
    // The socket file is never created, so connecting fails at once and no time limit is needed.
    // The list has no value, unlike that of a scheduler without queues.
    CupsPrinters printers(dir / "nobody.sock");
    EXPECT_FALSE(printers.list().has_value());
    EXPECT_EQ(printers.count(), 0);
    EXPECT_EQ(printers.status(0), 0x01);
}

}  // namespace
}  // namespace boxkit
