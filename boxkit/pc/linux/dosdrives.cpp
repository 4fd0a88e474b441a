#include <boxkit/pc/host/dosdrives.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <boxkit/pc/ascii.hpp>

namespace boxkit {

namespace {


// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(path.c_str(), nullptr), &std::free);
    return r ? std::string(r.get()) : std::string();
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::string processDirectory() {
    std::vector<char> buf(PATH_MAX + 1);
    return ::getcwd(buf.data(), buf.size()) != nullptr ? std::string(buf.data()) : std::string();
}

}  // namespace

DosDrives::DosDrives(const std::vector<std::pair<char, std::string>>& drives) {
    const std::string cwd = resolved(processDirectory());
    for (const auto& [letter, folder] : drives) {
        const char l = asciiUpper(letter);
        if (l < 'A' || l > 'Z') throw std::invalid_argument(std::string("not a drive letter: ") + letter);
        if (drives_.count(l) != 0) throw std::invalid_argument(std::string("drive mapped twice: ") + l);
        Drive d;
        d.root = resolved(folder);
        if (d.root.empty()) throw std::invalid_argument("no such folder: " + folder);
        if (!isFolder(d.root)) throw std::invalid_argument("not a folder: " + folder);
        if (d.root == "/") d.root.clear();
        if (!cwd.empty() && (cwd == d.root || cwd.compare(0, d.root.size() + 1, d.root + "/") == 0)) {
            for (size_t i = d.root.size() + 1; i < cwd.size();) {
                const size_t slash = cwd.find('/', i);
                const size_t end = slash == std::string::npos ? cwd.size() : slash;
                d.dirs.push_back(cwd.substr(i, end - i));
                i = end + 1;
            }
        }
        drives_.emplace(l, std::move(d));
        if (current_ == 0) current_ = l;
    }
    if (current_ != 0) {
        const std::string here = hostPath(current_);
        if (::chdir(here.c_str()) != 0) throw std::system_error(errno, std::generic_category(), here);
    }
}

std::string DosDrives::join(const std::string& root, const std::vector<std::string>& dirs) {
    std::string p = root;
    for (const std::string& d : dirs) p += "/" + d;
    return p.empty() ? "/" : p;
}

bool DosDrives::inside(const Drive& d, const std::string& hostPath) {
    const std::string r = resolved(hostPath);
    return !r.empty() && insideResolved(d, r);
}

bool DosDrives::insideResolved(const Drive& d, const std::string& r) {
    return d.root.empty() || r == d.root || r.compare(0, d.root.size() + 1, d.root + "/") == 0;
}

std::string DosDrives::lookup(const Drive& d, const std::vector<std::string>& dirs, const std::string& name) {
    const std::string parent = join(d.root, dirs);
    // The parent lies inside the drive, so a folder in it that is no link does too; only a
    // link needs resolving to see where it leads.
    const auto usable = [&](const std::string& entry) {
        const std::string p = parent == "/" ? "/" + entry : parent + "/" + entry;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) return true;
        return S_ISLNK(st.st_mode) && isFolder(p) && inside(d, p);
    };
    if (usable(name)) return name;
    std::unique_ptr<DIR, DirClose> dir(::opendir(parent.c_str()));
    if (!dir) return {};
    std::string found;
    int matches = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == ".." || !sameIgnoringCase(entry, name) || !usable(entry)) continue;
        found = entry;
        ++matches;
    }
    return matches == 1 ? found : std::string();
}

bool DosDrives::reach(const Drive& d, const std::vector<std::string>& dirs, bool move) {
    const std::string target = resolved(join(d.root, dirs));
    if (target.empty() || !insideResolved(d, target)) return false;
    return !move || ::chdir(target.c_str()) == 0;
}

}  // namespace boxkit
