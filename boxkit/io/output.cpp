#include <boxkit/io/output.hpp>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace boxkit {

namespace {

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void writeAll(int fd, const char* data, size_t n, const std::string& what) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw OutputError("cannot write " + what + ": " + std::strerror(errno));
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
}

// Whether an unnamed temporary file can be given a name at the end (through /proc).
bool canLinkUnnamed() {
    static const bool ok = ::access("/proc/self/fd", X_OK) == 0;
    return ok;
}

// The real path of a folder, or empty when it cannot be had.
std::string realFolder(const std::filesystem::path& folder) {
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// The descriptor number that a name in the folder at real path dir stands for, when dir is
// this process's own table of descriptors (/proc/PID/fd, or a thread's /proc/PID/task/TID/fd),
// else -1.
int descriptorIn(const std::string& dir, const std::string& file) {
    if (file.empty() || file.size() > 9 || (file.size() > 1 && file.front() == '0')) return -1;
    if (!std::all_of(file.begin(), file.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
    const std::string self = "/proc/" + std::to_string(::getpid());
    bool own = dir == self + "/fd";
    if (!own && dir.rfind(self + "/task/", 0) == 0 && dir.size() > self.size() + 9 && dir.ends_with("/fd")) {
        const std::string_view tid(dir.data() + self.size() + 6, dir.size() - self.size() - 9);
        own = std::all_of(tid.begin(), tid.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return own ? std::stoi(file) : -1;
}

// Where an absolute name leads, its links followed one at a time: to one of this process's own
// descriptors (descriptor >= 0), or to a name that is no link (a file, or nothing yet: the file
// a dangling link names), or to a link of another process's in /proc, which the system follows
// itself. A link's relative contents are read from the link's own folder.
struct Resolved {
    std::string name;
    int descriptor = -1;
};

Resolved resolve(std::string name) {
    for (int hops = 0; hops <= 40; ++hops) {
        const std::filesystem::path p(name);
        const std::string dir = realFolder(p.parent_path());
        if (const int fd = descriptorIn(dir, p.filename().string()); fd >= 0) return {name, fd};
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || dir.rfind("/proc/", 0) == 0) break;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(name.c_str(), link.data(), link.size());
        if (n <= 0) break;
        link.resize(static_cast<size_t>(n));
        name = link.front() == '/' ? link : (p.parent_path() / link).string();
    }
    return {name, -1};
}

// Whether the user may remove or rename other users' files in a sticky folder.
bool mayOverrideSticky() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
    return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// The mount a file or folder lies in, or its device where the system does not say.
uint64_t mountOf(const char* path, uint64_t dev) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path, 0, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID) != 0) return sx.stx_mnt_id;
    return dev;
}

std::string temporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    const std::filesystem::path p(target);
    std::string name = ".";
    name += p.filename().string();
    name += ".tmp";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(seed ^ (counter++ * 2654435761u));
    return (p.parent_path() / name).string();
}

}  // namespace

bool identify(const std::filesystem::path& path, uint64_t& dev, uint64_t& ino) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

Spool::~Spool() {
    if (fd_ >= 0) ::close(fd_);
}

void Spool::drain(const char* data, size_t n) {
    size_ += n;
    if (fd_ < 0 && memory_.size() + n <= memoryBytes_) {
        memory_.append(data, n);
        return;
    }
    const std::string dir = temporaryDirectory();
    const std::string what = "a temporary file in '" + shown(dir) + "'";
    if (fd_ < 0) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            std::string pattern = dir + "/boxkit-XXXXXX";
            fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(pattern.c_str());
        }
        if (fd_ < 0) throw OutputError("cannot write " + what + ": " + std::strerror(errno));
        writeAll(fd_, memory_.data(), memory_.size(), what);
        std::string().swap(memory_);
    }
    writeAll(fd_, data, n, what);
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
    for (;;) {
        const ssize_t r = ::pread(spool_.fd_, buf, n, static_cast<off_t>(offset_));
        if (r >= 0) {
            offset_ += static_cast<uint64_t>(r);
            return static_cast<size_t>(r);
        }
        if (errno != EINTR) throw OutputError(std::string("cannot read a temporary file back: ") + std::strerror(errno));
    }
}

Output::Output(const std::filesystem::path& path, std::span<const FileId> inputs, std::string name, std::string label)
    : name_(name.empty() ? path.string() : std::move(name)), label_(std::move(label)), fd_(-1) {
    if (path.empty()) throw OutputError(label_ + " is an empty name", OutputError::Kind::Refused);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) fail(ec.value());
    const Resolved resolved = resolve(absolute.string());
    if (resolved.descriptor >= 0) {
        // One of the process's own descriptors: written through, as its owner opened it (the
        // shell's >> appends, a pipe stays a pipe), and never replaced.
        const int flags = ::fcntl(resolved.descriptor, F_GETFL);
        if (flags < 0) fail(errno);
        if ((flags & O_ACCMODE) == O_RDONLY)
            throw OutputError("cannot write '" + shown(name_) + "': its descriptor " + std::to_string(resolved.descriptor) +
                              " is open for reading only");
        struct stat st {};
        if (::fstat(resolved.descriptor, &st) == 0 && S_ISREG(st.st_mode)) checkInputs(st.st_dev, st.st_ino, inputs);
        way_ = Way::Stream;
        stream_ = fd_ = resolved.descriptor;
        return;
    }
    const char* p = resolved.name.c_str();
    struct stat st {};
    if (::stat(p, &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw OutputError(label_ + " '" + shown(name_) + "' is a folder", OutputError::Kind::Refused);
        checkInputs(st.st_dev, st.st_ino, inputs);
        // A file the user could not open for writing is refused, as the shell's > would.
        const int fd = ::open(p, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) fail(errno);
        if (!S_ISREG(st.st_mode)) {
            way_ = Way::InPlace;
            fd_ = fd;
            return;
        }
        way_ = Way::Replace;
        existing_ = true;
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        if (char* real = ::realpath(p, nullptr)) {
            struct stat rs {};
            if (::stat(real, &rs) == 0 && rs.st_dev == st.st_dev && rs.st_ino == st.st_ino) target_ = real;
            std::free(real);
        }
        // What would stop the rename at the end is found out now, before anything runs.
        const std::string whole = "cannot replace '" + shown(name_) + "' whole: ";
        struct stat ds {};
        const std::string folder = std::filesystem::path(target_).parent_path().string();
        if (!target_.empty() && ::stat(folder.c_str(), &ds) == 0) {
            std::string why;
            if (mountOf(target_.c_str(), st.st_dev) != mountOf(folder.c_str(), ds.st_dev))
                why = "it is a mount point of its own";
            else if ((ds.st_mode & S_ISVTX) != 0 && st.st_uid != ::geteuid() && ds.st_uid != ::geteuid() && !mayOverrideSticky())
                why = "its folder is sticky, and neither the folder nor the file is the user's";
            if (!why.empty()) {
                ::close(fd);
                throw OutputError(whole + why, OutputError::Kind::Unreplaceable);
            }
        }
        if (!target_.empty() && openTemporary(true)) {
            ::close(fd);
            return;
        }
        const int err = target_.empty() ? ENOENT : errno;
        ::close(fd);
        if (err != EACCES && err != EPERM && err != EROFS) fail(err);
        // No new file can be made beside it (a folder the user may not write): writing it in
        // place would leave it half-written when the run fails, so it is refused.
        throw OutputError(whole + "its folder takes no new file (" + std::strerror(err) + ")",
                          OutputError::Kind::Unreplaceable);
    }
    if (errno != ENOENT) fail(errno);
    // A new file: its folder resolved now, so that two names of one new file compare equal.
    const std::filesystem::path fresh(resolved.name);
    const std::string folder = realFolder(fresh.parent_path());
    if (folder.empty()) fail(errno);
    way_ = Way::Replace;
    target_ = (std::filesystem::path(folder) / fresh.filename()).string();
    if (!openTemporary(false)) fail(errno);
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
        return existing_;
    }
    struct stat st {};
    if (way_ != Way::Stream || ::fstat(stream_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

bool Output::sameAs(const Output& other) const {
    if (way_ == Way::Stream && other.way_ == Way::Stream && stream_ == other.stream_) return true;
    if (way_ == Way::Replace && other.way_ == Way::Replace && target_ == other.target_) return true;
    uint64_t dev = 0, ino = 0, otherDev = 0, otherIno = 0;
    return regularFile(dev, ino) && other.regularFile(otherDev, otherIno) && dev == otherDev && ino == otherIno;
}

bool Output::openTemporary(bool existing) {
    const std::filesystem::path dir = std::filesystem::path(target_).parent_path();
    const mode_t mode = existing ? 0600 : 0666;
    if (canLinkUnnamed()) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = temporaryName(target_);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    temporary_.clear();
    return false;
}

Output::~Output() {
    if (way_ == Way::Stream) return;
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void Output::fail(int err) const {
    if (way_ == Way::Stream && err == EPIPE) throw OutputError("", OutputError::Kind::BrokenPipe);
    if (name_.empty()) throw OutputError(std::string("cannot write standard output: ") + std::strerror(err));
    throw OutputError("cannot write '" + shown(name_) + "': " + std::strerror(err));
}

void Output::writeFd(const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void Output::drain(const char* data, size_t n) { writeFd(data, n); }

void Output::append(Spool& spool) {
    spool.flush();
    if (spool.fd_ < 0) {
        write(spool.memory_);
        return;
    }
    flush();
    off_t offset = 0;
    const auto total = static_cast<off_t>(spool.size_);
    while (offset < total) {
        const ssize_t n = ::sendfile(fd_, spool.fd_, &offset, static_cast<size_t>(std::min<off_t>(total - offset, 1 << 30)));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EINVAL && errno != ENOSYS) fail(errno);
        // No sendfile between these two: read and write.
        std::string chunk(bufferBytes, '\0');
        while (offset < total) {
            const ssize_t r = ::pread(spool.fd_, chunk.data(), chunk.size(), offset);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) fail(r < 0 ? errno : EIO);
            writeFd(chunk.data(), static_cast<size_t>(r));
            offset += r;
        }
    }
}

void Output::commit() {
    flush();
    if (way_ == Way::Stream) return;
    const bool replace = way_ == Way::Replace;
    if (replace) {
        if (existing_) {
            // The owner can be kept only by a privileged user; the mode always.
            const int kept = ::fchown(fd_, uid_, gid_);
            (void)kept;
            if (::fchmod(fd_, mode_) != 0) fail(errno);
        }
        if (::fsync(fd_) != 0) fail(errno);
        if (unnamed_) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            for (int attempt = 0; attempt < 100; ++attempt) {
                temporary_ = temporaryName(target_);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
                const int err = errno;
                temporary_.clear();
                if (err != EEXIST) fail(err);
            }
            if (temporary_.empty()) fail(EEXIST);
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    if (replace) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
        temporary_.clear();
    }
}

}  // namespace boxkit
