#include "tool/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace boxkit::tool {

Input readInput(const std::string& path, const std::string& what, const std::string& role, size_t limit) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? what + " on standard input" : what + " '" + shown(path) + "'";
    const auto failure = [&](int err) { return InputError("cannot read " + name + ": " + std::strerror(err)); };
#ifdef _WIN32
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_BINARY);
#else
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
#endif
    if (fd < 0) throw failure(errno);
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
    in.id = FileId{role, path, st.st_dev, st.st_ino};
#ifdef _WIN32
    // Windows' stat has no file numbers: the file's own identity from its handle.
    if (!standardInput && !identify(path, in.id.dev, in.id.ino)) in.id.ino = ~uint64_t{0};
#endif
    const size_t most = limit + 1;
    // A regular file's size is known: one allocation. Anything else grows by doubling, never
    // beyond the bound.
    if (S_ISREG(st.st_mode) && st.st_size > 0) in.bytes.reserve(std::min(most, static_cast<size_t>(st.st_size) + 1));
    size_t used = 0;
    while (used < most) {
        if (in.bytes.size() == used) in.bytes.resize(std::min(most, std::max<size_t>(4096, used * 2)));
        // At most 1 GiB a read, which every C library's read takes (Windows' counts in unsigned int).
        const auto want = static_cast<unsigned>(std::min<size_t>(in.bytes.size() - used, size_t{1} << 30));
        const ssize_t n = ::read(fd, in.bytes.data() + used, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failure(errno);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    in.bytes.resize(used);
    in.truncated = used > limit;
    return in;
}

}  // namespace boxkit::tool
