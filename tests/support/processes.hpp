// Temporary folders and child processes for the tests that drive real host software.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace boxkit::test {

// A folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(mode_t mode = 0700) {
        std::string templ = (std::filesystem::temp_directory_path() / "boxkit-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
        ::chmod(path_.c_str(), mode);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The program's full path when it is on PATH or given with a slash, else empty.
inline std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    dirs += ":/usr/sbin:/sbin";
    size_t i = 0;
    while (i <= dirs.size()) {
        const size_t colon = dirs.find(':', i);
        const size_t end = colon == std::string::npos ? dirs.size() : colon;
        const std::string p = dirs.substr(i, end - i) + "/" + name;
        if (end > i && ::access(p.c_str(), X_OK) == 0) return p;
        i = end + 1;
    }
    return {};
}

// A child process, ended by its process id when this goes.
class Child {
public:
    // argv[0] is looked up as findProgram does. keepFd, when not -1, is handed to the child
    // as descriptor childFd; standard output and error go to outputFile when it is given.
    Child(std::vector<std::string> argv, int keepFd = -1, int childFd = -1, const std::string& outputFile = {}) {
        const std::string prog = findProgram(argv.at(0));
        if (prog.empty()) throw std::runtime_error("no program " + argv[0]);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (keepFd >= 0) posix_spawn_file_actions_adddup2(&fa, keepFd, childFd);
        if (!outputFile.empty()) {
            posix_spawn_file_actions_addopen(&fa, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
        }
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        const int rc = posix_spawn(&pid_, prog.c_str(), &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) throw std::runtime_error("cannot start " + prog);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Ends the process (SIGTERM, then SIGKILL if it is still there after the ceiling) and
    // collects it.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || r < 0) {
                pid_ = -1;
                return;
            }
            ::poll(nullptr, 0, 25);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Waits for the process to end by itself; its exit status, or -1.
    int wait() {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end; its exit status.
inline int run(std::vector<std::string> argv, const std::string& outputFile = {}) {
    Child c(std::move(argv), -1, -1, outputFile);
    return c.wait();
}

// Waits until fd can be read, at most ceilingMs; false when that did not happen.
inline bool readable(int fd, int ceilingMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ceilingMs) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace boxkit::test
