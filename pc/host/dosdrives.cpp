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

namespace boxkit {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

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
    // Read once, before the process moves, so that every drive is measured against the same
    // directory; when it is empty, each drive starts at its root.
    const std::string cwd = resolved(processDirectory());
    for (const auto& [letter, folder] : drives) {
        const char l = upper(letter);
        if (l < 'A' || l > 'Z') throw std::invalid_argument(std::string("not a drive letter: ") + letter);
        if (drives_.count(l) != 0) throw std::invalid_argument(std::string("drive mapped twice: ") + l);
        Drive d;
        d.root = resolved(folder);
        if (d.root.empty() || !isFolder(d.root)) throw std::invalid_argument("no such folder: " + folder);
        // An empty root stands for the whole filesystem, since join and the prefix tests add the
        // "/" themselves and would otherwise produce "//".
        if (d.root == "/") d.root.clear();
        // The "/" added to the root keeps /srv/c from matching /srv/cd. With root /srv/c and
        // process directory /srv/c/a/b, the loop starts at index 7 and collects "a", then "b".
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
    // Moving comes last, so a bad entry anywhere in the list throws while the process is still
    // where it was.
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

const DosDrives::Drive* DosDrives::find(char drive) const {
    const auto it = drives_.find(upper(drive));
    return it == drives_.end() ? nullptr : &it->second;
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
    // With both Data and DATA on the host, "data" is refused, because taking either would depend
    // on the order readdir returns them.
    return matches == 1 ? found : std::string();
}

bool DosDrives::change(const char* path) {
    std::string p(path);
    char letter = current_;
    bool named = false;
    if (p.size() >= 2 && p[1] == ':' && upper(p[0]) >= 'A' && upper(p[0]) <= 'Z') {
        letter = upper(p[0]);
        named = true;
        p.erase(0, 2);
    }
    const auto it = drives_.find(letter);
    if (it == drives_.end()) return false;
    Drive& drive = it->second;
    if (p.empty()) return named;

    // The names of the target, "." and ".." taken out before any folder is looked up.
    std::vector<std::string> names = isSeparator(p[0]) ? std::vector<std::string>{} : drive.dirs;
    for (size_t i = 0; i < p.size();) {
        size_t end = i;
        while (end < p.size() && !isSeparator(p[end])) ++end;
        std::string name = p.substr(i, end - i);
        i = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(std::move(name));
    }
    std::vector<std::string> dirs;
    for (const std::string& name : names) {
        std::string entry = lookup(drive, dirs, name);
        if (entry.empty()) return false;
        dirs.push_back(std::move(entry));
    }

    const std::string target = resolved(join(drive.root, dirs));
    if (target.empty() || !insideResolved(drive, target)) return false;
    if (letter == current_ && ::chdir(target.c_str()) != 0) return false;
    drive.dirs = std::move(dirs);
    return true;
}

std::string DosDrives::current(char drive) const {
    const Drive* d = find(drive);
    if (d == nullptr) return {};
    std::string out{upper(drive), ':', '\\'};
    for (size_t i = 0; i < d->dirs.size(); ++i) {
        if (i != 0) out += '\\';
        out += d->dirs[i];
    }
    return out;
}

std::string DosDrives::current() const { return current(current_); }

std::string DosDrives::hostPath(char drive) const {
    const Drive* d = find(drive);
    return d == nullptr ? std::string() : join(d->root, d->dirs);
}

}  // namespace boxkit
