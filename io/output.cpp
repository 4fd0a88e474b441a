/*
 * Sends bytes either straight to standard output or, for a named regular or new file, into a
 * temporary file that takes the target's place only at commit. The constructor settles the target
 * and opens the temporary file, buffered bytes arrive through drain and writeFd, and commit
 * flushes, syncs, closes and renames in that order. A spool holds bytes aside, first in memory,
 * then in a temporary file, and append copies them in after what came before. An empty path_
 * stands for standard output, whose descriptor is never closed here.
 */
#include <boxkit/io/output.hpp>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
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

void appendHex(std::string& out, const char* prefix, unsigned v, int digits) {
    static const char hex[] = "0123456789abcdef";
    out += prefix;
    // Highest digit first, padded with zeros: 0x85 with four digits gives 0085. Bits above the
    // asked digits are dropped.
    for (int k = digits - 1; k >= 0; --k) out += hex[(v >> (4 * k)) & 0xF];
}

// The length of the UTF-8 sequence at s (1 to 4) and its code point, or 0 when it is not one.
size_t utf8At(std::string_view s, size_t k, uint32_t& cp) noexcept {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[k + i]); };
    const unsigned c = b(0);
    size_t len = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so none of
    // them is a lead byte. For C3 A9 the lead leaves 3, and the loop below makes 3 << 6 | 0x29 =
    // 0xE9.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (k + len > s.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i) & 0x3F);
    }
    // The lead byte already rules out two-byte overlong forms; E0 80 80 (U+0000) is caught here,
    // as is ED A0 80, the surrogate U+D800.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void writeAll(int fd, const char* data, size_t n, const std::string& what) {
    while (n > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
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

// The name a chain of symbolic links leads to when its last link names nothing yet.
std::string followDangling(std::string path) {
    // The bound ends the walk should links keep leading to links.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A name that does not exist, or is no link, is the end of the chain.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0) break;
        link.resize(static_cast<size_t>(n));
        // A relative link counts from the folder that holds it: /a/b pointing to c gives /a/c.
        if (link.front() == '/') path = link;
        else path = std::filesystem::path(path).parent_path() / link;
    }
    return path;
}

// The name lies in the target's own folder, so that the final rename stays within one file system.
// The process id separates running processes and the counter separates calls; its multiplier is
// odd, so the product does not repeat until the counter wraps.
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

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size();) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x20 || c == 0x7F) {
            if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else appendHex(out, "\\x", c, 2);
            ++k;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++k;
        } else {
            uint32_t cp = 0;
            const size_t len = utf8At(text, k, cp);
            if (len == 0) {
                // Only the one bad byte is escaped, and decoding starts afresh at the next, so a
                // valid sequence right after it is still shown as text.
                appendHex(out, "\\x", c, 2);
                ++k;
            } else {
                if (cp < 0xA0) appendHex(out, "\\u", cp, 4);
                else out.append(text.substr(k, len));
                k += len;
            }
        }
    }
    return out;
}

Spool::~Spool() {
    if (fd_ >= 0) ::close(fd_);
}

void Spool::drain(const char* data, size_t n) {
    size_ += n;
    // Once the file is open the memory branch is closed for good, which keeps the bytes in order.
    // A total of exactly memoryBytes_ still stays in memory.
    if (fd_ < 0 && memory_.size() + n <= memoryBytes_) {
        memory_.append(data, n);
        return;
    }
    const std::string dir = temporaryDirectory();
    const std::string what = "a temporary file in '" + shown(dir) + "'";
    if (fd_ < 0) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // These errors mean that the file system or kernel has no O_TMPFILE; a named file,
        // unlinked at once, serves instead.
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            std::string pattern = dir + "/boxkit-XXXXXX";
            fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(pattern.c_str());
        }
        if (fd_ < 0) throw OutputError("cannot write " + what + ": " + std::strerror(errno));
        // The bytes held so far must reach the file before the new ones.
        writeAll(fd_, memory_.data(), memory_.size(), what);
        // Swapping with an empty string gives the memory back, where clear() could keep the
        // capacity.
        std::string().swap(memory_);
    }
    writeAll(fd_, data, n, what);
}

// Without the flush, bytes still in the sink's buffer would be in neither memory_ nor the file.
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
        // pread leaves the descriptor's own position alone, so reading does not move the place
        // where drain writes next. At the end it returns 0.
        const ssize_t r = ::pread(spool_.fd_, buf, n, static_cast<off_t>(offset_));
        if (r >= 0) {
            offset_ += static_cast<uint64_t>(r);
            return static_cast<size_t>(r);
        }
        if (errno != EINTR) throw OutputError(std::string("cannot read a temporary file back: ") + std::strerror(errno));
    }
}

Output::Output(const std::filesystem::path& path, std::span<const FileId> inputs, std::string name, std::string option)
    : path_(path.string()), name_(name.empty() ? path.string() : std::move(name)), option_(std::move(option)), fd_(-1) {
    const char* p = path_.c_str();
    struct stat st {};
    // stat follows links, so a link that leads to nothing takes the new-file path at the bottom.
    if (::stat(p, &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw OutputError(option_ + " '" + shown(name_) + "' is a folder", OutputError::Kind::Usage);
        for (const FileId& in : inputs)
            if (in.dev == st.st_dev && in.ino == st.st_ino)
                throw OutputError(option_ + " '" + shown(name_) + "' is " + in.role +
                                      (in.path.empty() ? std::string() : " '" + shown(in.path) + "'") + "; write the output elsewhere",
                                  OutputError::Kind::Usage);
        // A file the user could not open for writing is refused, as the shell's > would.
        const int fd = ::open(p, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        // The open does not truncate, so a file refused further down keeps its contents.
        if (fd < 0) fail(errno);
        if (!S_ISREG(st.st_mode)) {
            // A device, a FIFO or another special file: written in place.
            fd_ = fd;
            return;
        }
        existing_ = true;
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        // The rename must replace the file itself and not a link to it, hence the resolved path.
        // It is used only if it still leads to the same device and inode; otherwise target_ stays
        // empty and the error becomes ENOENT.
        if (char* real = ::realpath(p, nullptr)) {
            struct stat rs {};
            if (::stat(real, &rs) == 0 && rs.st_dev == st.st_dev && rs.st_ino == st.st_ino) target_ = real;
            std::free(real);
        }
        if (!target_.empty() && openTemporary(true)) {
            ::close(fd);
            return;
        }
        // Saved before close, which may change errno.
        const int err = target_.empty() ? ENOENT : errno;
        ::close(fd);
        if (err != EACCES && err != EPERM && err != EROFS) fail(err);
        // No new file can be made beside it (a folder the user may not write): writing it in
        // place would leave it half-written when the run fails, so it is refused.
        throw OutputError("cannot replace '" + shown(name_) + "' whole: its folder takes no new file (" + std::strerror(err) +
                          "); a file is only ever replaced whole, so write through standard output (> FILE) instead");
    }
    if (errno != ENOENT) fail(errno);
    // The file is made where the dangling link points, and the link itself stays.
    target_ = followDangling(path_);
    if (!openTemporary(false)) fail(errno);
}

// On false, errno tells the caller why. target_ must include a folder, since a bare file name has
// an empty parent path, which open refuses.
bool Output::openTemporary(bool existing) {
    const std::filesystem::path dir = std::filesystem::path(target_).parent_path();
    // A replacement stays private to the user until commit copies the old mode; a new file gets
    // the usual 0666 less the umask.
    const mode_t mode = existing ? 0600 : 0666;
    if (canLinkUnnamed()) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            replace_ = unnamed_ = true;
            return true;
        }
        // Only a lack of O_TMPFILE support leads on to a named file; an error such as EACCES would
        // strike there too.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = temporaryName(target_);
        // O_EXCL makes sure that a file already under this name is never opened; a clash draws
        // another name.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            replace_ = true;
            return true;
        }
        if (errno != EEXIST) break;
    }
    // The name tried last is not ours, and the destructor would unlink it.
    temporary_.clear();
    return false;
}

Output::~Output() {
    // Descriptor 1 belongs to the process, not to this object. After a successful commit of a
    // temporary file, fd_ is -1 and temporary_ is empty, so nothing is left to undo.
    if (path_.empty()) return;
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void Output::fail(int err) const {
    if (path_.empty()) {
        // Only standard output treats EPIPE as a quiet end; a named FIFO gets the ordinary
        // message.
        if (err == EPIPE) throw OutputError("", OutputError::Kind::BrokenPipe);
        throw OutputError(std::string("cannot write standard output: ") + std::strerror(err));
    }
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
    // sendfile goes round the sink's buffer, so earlier bytes must go out first.
    flush();
    off_t offset = 0;
    const auto total = static_cast<off_t>(spool.size_);
    while (offset < total) {
        // sendfile advances offset by what it copied, so the loop resumes after a short copy.
        const ssize_t n = ::sendfile(fd_, spool.fd_, &offset, static_cast<size_t>(std::min<off_t>(total - offset, 1 << 30)));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EINVAL && errno != ENOSYS) fail(errno);
        // No sendfile between these two: read and write.
        std::string chunk(bufferBytes, '\0');
        // Goes on from the offset sendfile reached, so no byte is copied twice.
        while (offset < total) {
            const ssize_t r = ::pread(spool.fd_, chunk.data(), chunk.size(), offset);
            if (r < 0 && errno == EINTR) continue;
            // An end before total means the file is shorter than the spool counted; reporting EIO
            // also keeps the loop from spinning.
            if (r <= 0) fail(r < 0 ? errno : EIO);
            writeFd(chunk.data(), static_cast<size_t>(r));
            offset += r;
        }
    }
}

void Output::commit() {
    flush();
    if (path_.empty()) return;
    if (replace_) {
        if (existing_) {
            // The owner can be kept only by a privileged user; the mode always.
            const int kept = ::fchown(fd_, uid_, gid_);
            (void)kept;
            // The mode comes after the owner because changing the owner can clear the set-user-ID
            // and set-group-ID bits.
            if (::fchmod(fd_, mode_) != 0) fail(errno);
        }
        // Synced before the rename, so that a crash does not leave the target's name on contents
        // that never reached the disk.
        if (::fsync(fd_) != 0) fail(errno);
        if (unnamed_) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            for (int attempt = 0; attempt < 100; ++attempt) {
                temporary_ = temporaryName(target_);
                // linkat cannot replace an existing name, so the file first gets a temporary one
                // and the rename below does the replacing.
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
                const int err = errno;
                temporary_.clear();
                if (err != EEXIST) fail(err);
            }
            if (temporary_.empty()) fail(EEXIST);
        }
    }
    const int fd = fd_;
    // Reset before close, so that the destructor does not close the descriptor again if fail
    // throws; temporary_ is still set and gets removed.
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    if (replace_) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
        temporary_.clear();
    }
}

}  // namespace boxkit
