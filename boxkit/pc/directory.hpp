// Services that change the current directory, as the simulated PC's DOS uses them.
#pragma once

#include <map>
#include <set>
#include <string>

namespace boxkit {

class DirectoryService {
public:
    virtual ~DirectoryService() = default;
    // Makes the zero-terminated path current; true on success, and nothing changes otherwise.
    virtual bool change(const char* path) = 0;
    // The current directory, for reports.
    virtual std::string current() const = 0;
};

// The host's own change of the process's current directory.
class HostDirectory final : public DirectoryService {
public:
    bool change(const char* path) override;
    std::string current() const override;
};

// A tree of folders in memory, so that tests never move the test process.
// Paths use '/' as separator; an absolute path starts with '/'; "." and ".." work as usual
// and ".." at the root stays at the root. The empty path is refused, as DOS refuses it.
class MemoryDirectory final : public DirectoryService {
public:
    MemoryDirectory();
    // Adds the folder and all its parents; path absolute.
    void add(const std::string& path);
    bool change(const char* path) override;
    std::string current() const override { return cwd_; }

private:
    std::set<std::string> folders_;
    std::string cwd_ = "/";
};

}  // namespace boxkit
