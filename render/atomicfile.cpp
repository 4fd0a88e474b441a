/*
 * Replaces a file's contents in one step: the bytes go to an exclusively created sibling, which is
 * flushed, closed and only then renamed over the target. Readers of the target see the old
 * contents or the new, not a mixture. Errors after creation unlink the sibling before throwing.
 */
#include "render/atomicfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace boxkit {

namespace {

[[noreturn]] void fail(int err, const std::string& what) { throw std::system_error(err, std::generic_category(), what); }

// A name in the same directory, so that the rename stays within one file system.
std::filesystem::path temporaryBeside(const std::filesystem::path& path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    std::filesystem::path tmp = path;
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp";
    name += std::to_string(getpid());
    name += '-';
    name += std::to_string(seed ^ (counter++ * 2654435761u) ^ attempt);
    tmp.replace_filename(name);
    return tmp;
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::string name = path.string();
    // A path that is empty or ends in a slash, such as out/, has no file name and fails before
    // anything is created.
    if (path.filename().empty()) fail(EISDIR, "cannot write " + name);
    std::filesystem::path tmp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        tmp = temporaryBeside(path, attempt);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fail(errno, "cannot write " + name);
    }
    if (fd < 0) fail(EEXIST, "cannot write " + name);
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        fail(err, "cannot write " + name);
    };
    // A write may take fewer bytes than asked: 4 of 10 leaves done at 4, and the next call sends
    // the other 6.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) abandon(errno);
    // A failed close is not tried again, since the descriptor's number may already belong to
    // another open file.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(err, "cannot write " + name);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(err, "cannot write " + name);
    }
}

}  // namespace boxkit
