// DOS drives on Windows: the same rules as on Linux (see dosdrives.hpp), with Windows' own
// paths below each drive's folder. A drive's folder may be a folder of any drive, or a drive's
// root ("D:\"), which is how the system's own drives are mapped (systemDirectory()).
#include <boxkit/pc/host/dosdrives.hpp>

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <system_error>

#include <boxkit/pc/ascii.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/win/wide.hpp>

namespace boxkit {

namespace {


bool isFolder(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder's path with links followed, "." and ".." resolved and '\' as separator, without a
// trailing separator ("C:" for a drive's root); empty when it is no folder.
std::string resolved(const std::string& path) {
    const std::wstring w = widen(path);
    if (w.empty() || !isFolder(w)) return {};
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::wstring out;
    if (h != INVALID_HANDLE_VALUE) {
        const DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n != 0) {
            out.resize(n);
            const DWORD m = GetFinalPathNameByHandleW(h, out.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            out.resize(m < n ? m : 0);
        }
        CloseHandle(h);
    }
    if (out.empty()) {
        // Without a handle's final name, the full path as spelled.
        const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
        if (n == 0) return {};
        out.resize(n);
        out.resize(GetFullPathNameW(w.c_str(), n, out.data(), nullptr));
    }
    if (out.rfind(L"\\\\?\\", 0) == 0) out.erase(0, 4);
    while (out.size() > 2 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
    if (out.size() >= 2 && out[1] == L':') out[0] = asciiUpper(out[0]);
    return narrow(out);
}

std::string processDirectory() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring buf(n, L'\0');
    buf.resize(GetCurrentDirectoryW(n, buf.data()));
    return narrow(buf);
}

bool startsWithFolder(const std::string& path, const std::string& root) {
    return path.size() > root.size() && sameIgnoringCase(path.substr(0, root.size()), root) &&
           path[root.size()] == '\\';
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
        if (d.root.empty()) {
            const bool exists = !folder.empty() && GetFileAttributesW(widen(folder).c_str()) != INVALID_FILE_ATTRIBUTES;
            throw std::invalid_argument((exists ? "not a folder: " : "no such folder: ") + folder);
        }
        if (!cwd.empty() && startsWithFolder(cwd, d.root)) {
            for (size_t i = d.root.size() + 1; i < cwd.size();) {
                const size_t slash = cwd.find('\\', i);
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
        if (!SetCurrentDirectoryW(widen(here).c_str()))
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), here);
    }
}

std::string DosDrives::join(const std::string& root, const std::vector<std::string>& dirs) {
    std::string p = root;
    for (const std::string& d : dirs) p += "\\" + d;
    // A drive's root alone is "C:\", since "C:" names the drive's current directory.
    return p.size() == 2 && p[1] == ':' ? p + "\\" : p;
}

bool DosDrives::inside(const Drive& d, const std::string& hostPath) {
    const std::string r = resolved(hostPath);
    return !r.empty() && insideResolved(d, r);
}

bool DosDrives::insideResolved(const Drive& d, const std::string& r) {
    return sameIgnoringCase(r, d.root) || startsWithFolder(r, d.root);
}

// The name as the folder spells it: the folder's file system decides whether the name is there
// (Windows' own are blind to case); a reparse point (a link or junction) counts only when it
// leads to a folder inside the drive.
std::string DosDrives::lookup(const Drive& d, const std::vector<std::string>& dirs, const std::string& name) {
    const std::string parent = join(d.root, dirs);
    const std::string path = parent.back() == '\\' ? parent + name : parent + "\\" + name;
    const std::wstring w = widen(path);
    // Wildcards are no part of a folder's name here.
    if (w.empty() || name.find_first_of("*?") != std::string::npos) return {};
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(w.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return {};
    FindClose(h);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !inside(d, path)) return {};
    return narrow(found.cFileName);
}

bool DosDrives::reach(const Drive& d, const std::vector<std::string>& dirs, bool move) {
    const std::string target = resolved(join(d.root, dirs));
    if (target.empty() || !insideResolved(d, target)) return false;
    return !move || SetCurrentDirectoryW(widen(join(d.root, dirs)).c_str()) != 0;
}

// The system's drives that have a folder at their root now, each on itself, the drive of the
// process's current directory first.
std::shared_ptr<DirectoryService> systemDirectory() {
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const std::string cwd = processDirectory();
    const char here = cwd.size() >= 2 && cwd[1] == ':' ? asciiUpper(cwd[0]) : 0;
    std::vector<std::pair<char, std::string>> drives;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        const char letter = static_cast<char>('A' + i);
        const std::string root{letter, ':', '\\'};
        if (!isFolder(widen(root))) continue;
        if (letter == here) drives.insert(drives.begin(), {letter, root});
        else drives.emplace_back(letter, root);
    }
    SetErrorMode(oldMode);
    return std::make_shared<DosDrives>(drives);
}

}  // namespace boxkit
