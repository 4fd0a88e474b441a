// The DOS path rules of DosDrives, the same on every host; how a folder is looked up, resolved
// and entered is each host's own (dosdrives.cpp beside this file, and pc/win/).
#include <boxkit/pc/host/dosdrives.hpp>

#include <boxkit/pc/ascii.hpp>

namespace boxkit {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

const DosDrives::Drive* DosDrives::find(char drive) const {
    const auto it = drives_.find(asciiUpper(drive));
    return it == drives_.end() ? nullptr : &it->second;
}

bool DosDrives::change(const char* path) {
    std::string p(path);
    char letter = current_;
    bool named = false;
    if (p.size() >= 2 && p[1] == ':' && asciiUpper(p[0]) >= 'A' && asciiUpper(p[0]) <= 'Z') {
        letter = asciiUpper(p[0]);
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

    if (!reach(drive, dirs, letter == current_)) return false;
    drive.dirs = std::move(dirs);
    return true;
}

std::string DosDrives::current(char drive) const {
    const Drive* d = find(drive);
    if (d == nullptr) return {};
    std::string out{asciiUpper(drive), ':', '\\'};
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
