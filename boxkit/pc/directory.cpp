/*
 * Changes and reports a current directory, either the process's own through chdir and getcwd or a
 * string checked against a set of in-memory folders. That set holds normalized absolute paths, so
 * finding a folder is an exact string match. A folder must be added before a change can enter it.
 */
#include <boxkit/pc/directory.hpp>

#include <unistd.h>

#include <climits>

namespace boxkit {

bool HostDirectory::change(const char* path) { return ::chdir(path) == 0; }

std::string HostDirectory::current() const {
    char buf[PATH_MAX + 1];
    if (::getcwd(buf, sizeof buf) == nullptr) return {};
    return buf;
}

MemoryDirectory::MemoryDirectory() { folders_.insert("/"); }

namespace {

// Expects an absolute path: "/a/b" gives "/a", while "/a" and "/" both give "/".
std::string parentOf(const std::string& p) {
    const auto slash = p.rfind('/');
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string childOf(const std::string& p, const std::string& name) {
    // The root already ends in a slash; adding another would give "//a", which matches no stored
    // folder.
    return p == "/" ? "/" + name : p + "/" + name;
}

}  // namespace

void MemoryDirectory::add(const std::string& path) {
    std::string cur = "/";
    std::string name;
    // Runs one step past the last character, so the final name is stored without needing a
    // trailing slash.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!name.empty() && name != ".") {
                cur = name == ".." ? parentOf(cur) : childOf(cur, name);
                folders_.insert(cur);
            }
            name.clear();
        } else {
            name += path[i];
        }
    }
}

// Walks the path a component at a time, so that a missing folder on the way is refused
// even when a later ".." would leave it again.
bool MemoryDirectory::change(const char* path) {
    const std::string p(path);
    if (p.empty()) return false;
    std::string cur = p[0] == '/' ? "/" : cwd_;
    std::string name;
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') {
            name += p[i];
            continue;
        }
        if (name == "..") {
            cur = parentOf(cur);
        } else if (!name.empty() && name != ".") {
            cur = childOf(cur, name);
            if (folders_.count(cur) == 0) return false;
        }
        name.clear();
    }
    // Reached only when no component was refused, so a failed change leaves cwd_ untouched.
    cwd_ = std::move(cur);
    return true;
}

}  // namespace boxkit
