// A private print scheduler for tests and benchmarks: Debian's cupsd under a temporary folder,
// reached through its own local socket, with a fake backend that holds a queue busy or reports
// a state; started and stopped by its process id. Failures throw std::runtime_error with the
// scheduler's log.
#pragma once

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/processes.hpp"

namespace boxkit::test {

// A private scheduler under a temporary folder, reached through its own local socket.
class Scheduler {
public:
    Scheduler() : dir_(0755) {
        for (const char* sub : {"spool", "tmp", "cache", "state", "log", "lib", "lib/backend", "lib/daemon", "fifo"})
            std::filesystem::create_directory(dir_ / sub);
        ::chmod((dir_ / "fifo").c_str(), 0777);
        std::filesystem::create_symlink("/usr/lib/cups/daemon/cups-exec", dir_ / "lib/daemon/cups-exec");
        write("cups-files.conf",
              "ServerRoot " + dir_.path() + "\nRequestRoot " + (dir_ / "spool") + "\nTempDir " + (dir_ / "tmp") +
                  "\nCacheDir " + (dir_ / "cache") + "\nStateDir " + (dir_ / "state") + "\nServerBin " +
                  (dir_ / "lib") + "\nDataDir /usr/share/cups\nAccessLog " + (dir_ / "log/access_log") +
                  "\nErrorLog " + (dir_ / "log/error_log") + "\nPageLog " + (dir_ / "log/page_log") +
                  "\nFileDevice Yes\nSystemGroup root\nUser lp\nGroup lp\n");
        write("cupsd.conf", "Listen " + socket() +
                                "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n");
        // The fake backend: "fake:/REASON" adds that state reason (none for "fake:/none"),
        // tells the test it is printing through the fifo PRINTER.ready, and then stays busy
        // until the test writes to PRINTER.release.
        write("lib/backend/fake",
              "#!/bin/sh\n"
              "[ $# -eq 0 ] && { echo 'direct fake \"Unknown\" \"Fake printer\"'; exit 0; }\n"
              "reason=${DEVICE_URI#fake:/}\n"
              "[ \"$reason\" != none ] && echo \"STATE: +$reason\" >&2\n"
              "echo printing > \"" + (dir_ / "fifo") + "/$PRINTER.ready\"\n"
              "cat \"" + (dir_ / "fifo") + "/$PRINTER.release\" > /dev/null\n"
              "exit 0\n");
        ::chmod((dir_ / "lib/backend/fake").c_str(), 0755);
        write("job.txt", "a page\n");
        start();
    }
    ~Scheduler() {
        release();
        stop();
        ::unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }

    std::string socket() const { return dir_ / "cups.sock"; }

    // Starts cupsd and returns once its socket takes connections.
    void start() {
        ::setenv("CUPS_SERVER", socket().c_str(), 1);
        ::unsetenv("LPDEST");  // a user's default destination, which each test sets itself
        ::unsetenv("PRINTER");
        cupsSetServer(nullptr);  // forget a server this thread looked up before
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(watch, dir_.path().c_str(), IN_CREATE);
        cupsd_ = std::make_unique<Child>(std::vector<std::string>{"cupsd", "-f", "-c", dir_ / "cupsd.conf", "-s",
                                                                  dir_ / "cups-files.conf"},
                                         -1, -1, dir_ / "log/cupsd.out");
        // The socket appears when cupsd binds it; listening follows at once.
        bool up = false;
        for (int i = 0; i < 1000 && !up; ++i) {
            up = connects();
            if (!up && !test::readable(watch, 100)) continue;
            char buf[4096];
            while (::read(watch, buf, sizeof buf) > 0) {
            }
        }
        ::close(watch);
        if (!up) throw std::runtime_error("cupsd did not start: " + log());
    }
    void stop() {
        if (cupsd_) cupsd_->stop();
        cupsd_.reset();
    }

    // Adds a queue; the first argument list element is its name.
    void addQueue(const std::string& name, const std::string& uri) {
        if (run({"lpadmin", "-p", name, "-E", "-v", uri}, dir_ / "log/tools") != 0) fail("lpadmin -p " + name);
    }
    void tool(std::vector<std::string> argv) {
        const std::string name = argv.at(0);
        if (run(std::move(argv), dir_ / "log/tools") != 0) fail(name);
    }

    // Sends a job to a fake queue and waits until its backend runs.
    void startJob(const std::string& queue) {
        const std::string ready = dir_ / ("fifo/" + queue + ".ready");
        if (::mkfifo(ready.c_str(), 0666) != 0) fail("mkfifo " + ready);
        ::chmod(ready.c_str(), 0666);
        const std::string rel = dir_ / ("fifo/" + queue + ".release");
        if (::mkfifo(rel.c_str(), 0666) != 0) fail("mkfifo " + rel);
        ::chmod(rel.c_str(), 0666);
        released_.push_back(rel);
        const int fd = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) fail("open " + ready);
        tool({"lp", "-d", queue, dir_ / "job.txt"});
        const bool printing = test::readable(fd, 20000);
        ::close(fd);
        if (!printing) fail("the backend of " + queue + " did not start");
    }

    std::string log() const {
        std::ifstream in(dir_ / "log/error_log");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ifstream out(dir_ / "log/tools");
        all += std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        return all;
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(what + " failed: " + log()); }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    bool connects() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket().c_str());
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    // Lets every waiting backend finish.
    void release() {
        for (const std::string& rel : released_) {
            const int fd = ::open(rel.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }

    ScratchDir dir_;
    std::unique_ptr<Child> cupsd_;
    std::vector<std::string> released_;
};

// Why the scheduler tests cannot run here, or empty.
inline std::string schedulerMissing() {
    if (test::findProgram("cupsd").empty() || test::findProgram("lpadmin").empty() || test::findProgram("lp").empty())
        return "cupsd, lpadmin or lp is not installed (Debian: cups-daemon, cups-client)";
    if (::access("/usr/lib/cups/daemon/cups-exec", X_OK) != 0) return "cups-exec is missing (cups-daemon)";
    if (::geteuid() != 0) return "the private scheduler needs root to run its backends as user lp";
    return {};
}

}  // namespace boxkit::test
