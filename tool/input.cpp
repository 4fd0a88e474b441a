#include "tool/input.hpp"

#include <fcntl.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace boxkit::tool {

#ifndef _WIN32
// The bytes in pages of their own, which grow without a copy (mremap); Windows' are in
// tool/win/inputbytes.cpp.
namespace {

// With pages of 4096 bytes, 4096 stays as it is and 4097 becomes 8192.
size_t pageRounded(size_t n) {
    static const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

}  // namespace

void InputBytes::reserve(size_t n) {
    if (n <= capacity_) return;
    const size_t want = pageRounded(n);
    // Growing may move the mapping, so pointers and views taken earlier no longer hold after this.
    // On failure the members are untouched and the old pages stay owned.
    void* p = data_ == nullptr ? ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : ::mremap(data_, capacity_, want, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = want;
}

void InputBytes::release() noexcept {
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}
#endif

InputBytes::~InputBytes() { release(); }

// The source is left with no mapping, so its destructor unmaps nothing.
InputBytes::InputBytes(InputBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
    if (this != &other) {
        // The old mapping goes first, as its address is about to be overwritten; the self check
        // keeps an object from freeing its own pages.
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

Input readInput(const std::string& path, const std::string& what, const std::string& role, size_t limit) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? what + " on standard input" : what + " '" + shown(path) + "'";
    const auto failure = [&](int err) { return InputError("cannot read " + name + ": " + std::strerror(err)); };
#ifdef _WIN32
    const int fd = standardInput ? STDIN_FILENO : ::_wopen(pathOf(path).c_str(), O_RDONLY | O_BINARY);
    if (fd < 0) {
        // The C library says "Permission denied" for both of these.
        const int err = errno;
        const std::filesystem::path p = pathOf(path);
        const DWORD attributes = GetFileAttributesW(p.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            throw InputError("cannot read " + name + ": it is a folder");
        HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        else if (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_LOCK_VIOLATION)
            throw InputError("cannot read " + name + ": in use by another program");
        throw failure(err);
    }
#else
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw failure(errno);
#endif
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, !standardInput};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw failure(errno);
    if (S_ISDIR(st.st_mode)) throw InputError("cannot read " + name + ": it is a folder");
    Input in;
    in.id = standardInput ? FileId{role + " on standard input", "", st.st_dev, st.st_ino}
                          : FileId{role, path, st.st_dev, st.st_ino};
#ifdef _WIN32
    // Windows' stat has no file numbers: the file's own identity from its handle.
    if (!standardInput && !identify(pathOf(path), in.id.dev, in.id.ino)) in.id.ino = ~uint64_t{0};
#endif
    in.regular = S_ISREG(st.st_mode);
    const size_t most = limit + 1;
    // A regular file's size is known: room for it and the byte that shows whether it grew, from
    // where standard input stands in it. Anything else grows in steps of at most 16 MiB, never
    // beyond the bound.
    size_t room = 64 * 1024;
    if (in.regular) {
        const off_t at = standardInput ? ::lseek(fd, 0, SEEK_CUR) : 0;
        const off_t left = st.st_size - std::max<off_t>(at, 0);
        room = std::max<size_t>(static_cast<size_t>(std::max<off_t>(left, 0)) + 1, 4096);
    }
    in.bytes.reserve(std::min(most, room));
    size_t used = 0;
    while (used < most) {
        if (in.bytes.capacity() == used)
            in.bytes.reserve(std::min(most, used + std::min<size_t>(used, size_t{16} << 20)));
        // At most 1 GiB a read, which every C library's read takes (Windows' counts in unsigned int).
        const auto want = static_cast<unsigned>(std::min(std::min(most, in.bytes.capacity()) - used, size_t{1} << 30));
        const ssize_t n = ::read(fd, in.bytes.data() + used, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failure(errno);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    in.bytes.setSize(used);
    in.truncated = used > limit;
    if (in.truncated) in.bytes.release();
    return in;
}

}  // namespace boxkit::tool
