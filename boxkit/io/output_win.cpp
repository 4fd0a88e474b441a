// The output rules on Windows: a name resolved once, a relative one against the current folder;
// standard output written directly; a named regular file written
// to a temporary file beside it and put in its place at the end by ReplaceFileW, which keeps the
// replaced file's attributes, security and creation time (MoveFileExW for a new file); a device
// (NUL, CON, a pipe) written in place. Every write, flush and close is checked.
#include <boxkit/io/output.hpp>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace boxkit {

namespace {

// A Windows error as the C library's errno, so that messages read as on Linux.
int errnoOf(DWORD err) noexcept {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EIO;
    }
}

// Another program has the file open, and shares it not for this.
bool inUse(DWORD err) noexcept { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

HANDLE handleOf(int fd) noexcept { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Writes everything through the handle; the Windows error, or 0.
DWORD writeAll(HANDLE h, const char* data, size_t n) noexcept {
    while (n > 0) {
        DWORD wrote = 0;
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
        if (!WriteFile(h, data, piece, &wrote, nullptr)) return GetLastError();
        data += wrote;
        n -= wrote;
    }
    return 0;
}

std::wstring temporaryDirectory() {
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    return n != 0 && n <= MAX_PATH + 1 ? std::wstring(buf, n) : std::wstring(L".\\");
}

std::wstring temporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    std::wstring name = L".";
    name += target.filename().wstring();
    name += L".tmp";
    name += std::to_wstring(GetCurrentProcessId());
    name += L'-';
    name += std::to_wstring(seed ^ (counter++ * 2654435761u));
    return (target.parent_path() / name).wstring();
}

// The final path of an open file, links followed, without the "\\?\" prefix; empty when unknown.
std::wstring finalPath(HANDLE h) {
    const DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    std::wstring out(n, L'\0');
    const DWORD m = GetFinalPathNameByHandleW(h, out.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (m == 0 || m >= n) return {};
    out.resize(m);
    if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) out = L"\\\\" + out.substr(8);
    else if (out.rfind(L"\\\\?\\", 0) == 0) out.erase(0, 4);
    return out;
}

// The volume and file index of an open file, as a FileId holds them.
bool identityOf(HANDLE h, uint64_t& dev, uint64_t& ino) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    dev = info.dwVolumeSerialNumber;
    ino = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

// The final path of a folder, links followed; empty when it cannot be opened.
std::wstring finalFolder(const std::filesystem::path& folder) {
    HANDLE h = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring out = finalPath(h);
    CloseHandle(h);
    return out;
}

}  // namespace

bool identify(const std::filesystem::path& path, uint64_t& dev, uint64_t& ino) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    dev = info.dwVolumeSerialNumber;
    ino = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

Spool::~Spool() {
    if (fd_ >= 0) _close(fd_);
}

void Spool::drain(const char* data, size_t n) {
    size_ += n;
    if (fd_ < 0 && memory_.size() + n <= memoryBytes_) {
        memory_.append(data, n);
        return;
    }
    const std::wstring dir = temporaryDirectory();
    const std::string what = "a temporary file in '" + shown(utf8Of(dir)) + "'";
    if (fd_ < 0) {
        // Deleted by the system when closed, however the process ends.
        HANDLE h = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
            const std::wstring name = temporaryName(std::filesystem::path(dir) / L"boxkit");
            h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
        }
        if (h == INVALID_HANDLE_VALUE)
            throw OutputError("cannot write " + what + ": " + std::strerror(errnoOf(GetLastError())));
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd_ < 0) {
            CloseHandle(h);
            throw OutputError("cannot write " + what + ": " + std::strerror(EMFILE));
        }
        if (const DWORD err = writeAll(handleOf(fd_), memory_.data(), memory_.size()))
            throw OutputError("cannot write " + what + ": " + std::strerror(errnoOf(err)));
        std::string().swap(memory_);
    }
    if (const DWORD err = writeAll(handleOf(fd_), data, n))
        throw OutputError("cannot write " + what + ": " + std::strerror(errnoOf(err)));
}

Spool::Reader::Reader(Spool& spool) : spool_(spool) { spool.flush(); }

size_t Spool::Reader::read(char* buf, size_t n) {
    if (spool_.fd_ < 0) {
        const size_t left = spool_.memory_.size() - static_cast<size_t>(offset_);
        n = std::min(n, left);
        std::memcpy(buf, spool_.memory_.data() + offset_, n);
        offset_ += n;
        return n;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset_);
    at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
    DWORD got = 0;
    if (!ReadFile(handleOf(spool_.fd_), buf, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &got, &at)) {
        const DWORD err = GetLastError();
        if (err == ERROR_HANDLE_EOF) return 0;
        throw OutputError(std::string("cannot read a temporary file back: ") + std::strerror(errnoOf(err)));
    }
    offset_ += got;
    return got;
}

Output::Output(const std::filesystem::path& path, std::span<const FileId> inputs, std::string name, std::string label)
    : name_(name.empty() ? utf8Of(path) : std::move(name)), label_(std::move(label)), fd_(-1) {
    if (path.empty()) throw OutputError(label_ + " is an empty name", OutputError::Kind::Refused);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) fail(ec.value());
    const std::wstring p = absolute.wstring();
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            throw OutputError(label_ + " '" + shown(name_) + "' is a folder", OutputError::Kind::Refused);
        // A file the user could not open for writing (read-only, say) is refused, as the shell's > would.
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (inUse(err)) throw OutputError("cannot write '" + shown(name_) + "': in use by another program");
            fail(errnoOf(err));
        }
        uint64_t dev = 0, ino = 0;
        const bool identified = identityOf(h, dev, ino);
        if (identified) {
            try {
                checkInputs(dev, ino, inputs);
            } catch (...) {
                CloseHandle(h);
                throw;
            }
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            fail(EMFILE);
        }
        if (GetFileType(h) != FILE_TYPE_DISK) {
            // A device or a pipe: written in place.
            way_ = Way::InPlace;
            fd_ = fd;
            return;
        }
        way_ = Way::Replace;
        dev_ = dev;
        ino_ = ino;
        // The attributes a program may set, given back to the new file at the end: ReplaceFileW
        // keeps them on Windows, and setting them again makes sure of it everywhere (wine's does not).
        constexpr DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        mode_ = static_cast<mode_t>(attributes & settable);
        target_ = utf8Of(finalPath(h));
        existing_ = true;
        if (!target_.empty() && openTemporary(true)) {
            _close(fd);
            return;
        }
        const int err = target_.empty() ? ENOENT : errnoOf(GetLastError());
        _close(fd);
        if (err != EACCES && err != EROFS) fail(err);
        // No new file can be made beside it: writing it in place would leave it half-written
        // when the run fails, so it is refused.
        throw OutputError("cannot replace '" + shown(name_) + "' whole: its folder takes no new file (" +
                              std::strerror(err) + ")",
                          OutputError::Kind::Unreplaceable);
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) fail(errnoOf(err));
    // A new file: its folder resolved now, so that two names of one new file compare equal.
    const std::wstring folder = finalFolder(absolute.parent_path());
    if (folder.empty()) fail(errnoOf(GetLastError()));
    way_ = Way::Replace;
    target_ = utf8Of(std::filesystem::path(folder) / absolute.filename());
    if (!openTemporary(false)) fail(errnoOf(GetLastError()));
}

void Output::checkInputs(uint64_t dev, uint64_t ino, std::span<const FileId> inputs) const {
    for (const FileId& in : inputs)
        if (in.dev == dev && in.ino == ino)
            throw OutputError(label_ + " '" + shown(name_) + "' is " + in.role +
                                  (in.path.empty() ? std::string() : " '" + shown(in.path) + "'") + "; write the output elsewhere",
                              OutputError::Kind::Refused);
}

bool Output::regularFile(uint64_t& dev, uint64_t& ino) const {
    if (way_ == Way::Replace) {
        dev = dev_;
        ino = ino_;
        return existing_ && (dev_ != 0 || ino_ != 0);
    }
    if (way_ != Way::Stream) return false;
    HANDLE h = handleOf(stream_);
    return GetFileType(h) == FILE_TYPE_DISK && identityOf(h, dev, ino);
}

bool Output::sameAs(const Output& other) const {
    if (way_ == Way::Stream && other.way_ == Way::Stream && stream_ == other.stream_) return true;
    // Names of files compare without regard to case, as the file system does.
    if (way_ == Way::Replace && other.way_ == Way::Replace) {
        const std::wstring a = pathOf(target_).wstring();
        const std::wstring b = pathOf(other.target_).wstring();
        if (CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL)
            return true;
    }
    uint64_t dev = 0, ino = 0, otherDev = 0, otherIno = 0;
    return regularFile(dev, ino) && other.regularFile(otherDev, otherIno) && dev == otherDev && ino == otherIno;
}

bool Output::openTemporary(bool) {
    const std::filesystem::path target = pathOf(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = temporaryName(target);
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
            if (fd_ < 0) {
                CloseHandle(h);
                DeleteFileW(name.c_str());
                SetLastError(ERROR_TOO_MANY_OPEN_FILES);
                return false;
            }
            temporary_ = utf8Of(name);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    temporary_.clear();
    return false;
}

Output::~Output() {
    if (way_ == Way::Stream) return;
    if (fd_ >= 0) _close(fd_);
    if (!temporary_.empty()) DeleteFileW(pathOf(temporary_).c_str());
}

void Output::fail(int err) const {
    if (way_ == Way::Stream && err == EPIPE) throw OutputError("", OutputError::Kind::BrokenPipe);
    if (name_.empty()) throw OutputError(std::string("cannot write standard output: ") + std::strerror(err));
    throw OutputError("cannot write '" + shown(name_) + "': " + std::strerror(err));
}

void Output::writeFd(const char* data, size_t n) {
    if (const DWORD err = writeAll(handleOf(fd_), data, n)) fail(errnoOf(err));
}

void Output::drain(const char* data, size_t n) { writeFd(data, n); }

void Output::append(Spool& spool) {
    spool.flush();
    if (spool.fd_ < 0) {
        write(spool.memory_);
        return;
    }
    flush();
    Spool::Reader reader(spool);
    std::string chunk(bufferBytes, '\0');
    while (const size_t n = reader.read(chunk.data(), chunk.size())) writeFd(chunk.data(), n);
}

void Output::commit() {
    flush();
    if (way_ == Way::Stream) {
        // A console or a pipe has nothing to flush; a file redirected to does.
        HANDLE h = handleOf(fd_);
        if (GetFileType(h) == FILE_TYPE_DISK && !FlushFileBuffers(h)) fail(errnoOf(GetLastError()));
        return;
    }
    const bool replace = way_ == Way::Replace;
    if (replace && !FlushFileBuffers(handleOf(fd_))) fail(errnoOf(GetLastError()));
    const int fd = fd_;
    fd_ = -1;
    if (_close(fd) != 0) fail(errno);
    if (replace) {
        const std::wstring from = pathOf(temporary_).wstring();
        const std::wstring to = pathOf(target_).wstring();
        bool done = false;
        if (existing_) {
            // The replaced file's attributes, security and creation time go to the new one.
            done = ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr) != 0;
            if (!done) {
                const DWORD err = GetLastError();
                if (inUse(err)) throw OutputError("cannot write '" + shown(name_) + "': in use by another program");
                // Gone since it was checked: the new file takes its place as a new one.
                if (err != ERROR_FILE_NOT_FOUND) fail(errnoOf(err));
            }
        }
        if (!done && !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            fail(errnoOf(GetLastError()));
        temporary_.clear();
        if (existing_ && mode_ != 0 && !SetFileAttributesW(to.c_str(), mode_)) fail(errnoOf(GetLastError()));
    }
}

}  // namespace boxkit
