// The library's one way out: every file boxkit writes (the tool's reports, traces, pictures and
// call files, the C interface's and so Python's PNG files) goes through an Output, so that one
// rule holds for every front end. A name is resolved once, when the Output is made: a relative
// name against the current folder, symbolic links followed (a relative link from the link's own
// folder, a dangling one to the file it would name). A name that leads to one of the process's
// own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written through that descriptor,
// never replaced; a new or regular file is written to a temporary file beside it and renamed over
// it at the end, keeping the replaced file's mode and owner; a device, a FIFO or another special
// file is written in place. Standard output is written directly. Every write is checked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boxkit/io/path.hpp>
#include <boxkit/io/sink.hpp>
#include <boxkit/pc/ioerror.hpp>
#include <boxkit/runtime/shown.hpp>

namespace boxkit {

// A failure to write, or a name that may not be written; what() is one line naming the file.
class OutputError : public IoError {
public:
    enum class Kind {
        Failure,        // a write, flush, close or rename failed, or the file cannot be opened
        Refused,        // the name may not be an output: empty, a folder, a file the caller reads
        Unreplaceable,  // a regular file that could be written but not replaced whole
        BrokenPipe,     // the reader of a pipe went away; what() is empty
    };
    explicit OutputError(const std::string& message, Kind kind = Kind::Failure) : IoError(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};


// A file the caller reads, which an output must not name.
struct FileId {
    std::string role;  // "the script", "the --screen file", "the --font file"
    std::string path;  // as given; empty for standard input
    uint64_t dev = 0;  // the device (on Windows the volume's serial number)
    uint64_t ino = 0;  // the file on it (on Windows its file index)
};

// The device and file of what path names, as a FileId holds them; false when it cannot be read.
bool identify(const std::filesystem::path& path, uint64_t& dev, uint64_t& ino);

// Bytes kept while a run goes on, to be copied into the output at its end: in memory up to
// memoryBytes, beyond that in an unnamed temporary file in $TMPDIR (or /tmp), so that the
// process's memory stays flat however much is kept. Write failures throw OutputError.
class Spool final : public Scratch {
public:
    explicit Spool(size_t memoryBytes = 1 << 20) : memoryBytes_(memoryBytes) {}
    ~Spool() override;

    uint64_t size() const noexcept { return size_; }

    // Reads back what was written (after flush()), from the start.
    class Reader final : public Source {
    public:
        explicit Reader(Spool& spool);
        size_t read(char* buf, size_t n) override;

    private:
        const Spool& spool_;
        uint64_t offset_ = 0;
    };
    std::unique_ptr<Source> reader() override {
        flush();
        return std::make_unique<Reader>(*this);
    }

protected:
    void drain(const char* data, size_t n) override;

private:
    friend class Output;
    size_t memoryBytes_;
    std::string memory_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

class Output final : public Sink {
public:
    // Standard output.
    Output() = default;
    // What path names, resolved and checked now, before anything is written. Throws
    // OutputError: Refused for an empty name, a folder, or a name of one of inputs (however
    // named: the same device and inode); Unreplaceable for a regular file that cannot be
    // replaced whole (its folder takes no new file, a sticky folder that is neither the user's
    // nor holds the user's file, a file that is a mount point); Failure for a file the user
    // could not open for writing. name: the path as the caller gave it, and label what named it
    // ("--out", "boxkit_render_png_file: path"), for messages.
    Output(const std::filesystem::path& path, std::span<const FileId> inputs, std::string name, std::string label);
    // Without commit(), a temporary file is removed and the file named is left as it was.
    ~Output() override;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Written to standard output, directly or through a name of it (/dev/stdout).
    bool toStandardOutput() const noexcept { return way_ == Way::Stream && stream_ == 1; }
    // Whether this and other end in one place: one descriptor of the process, or one regular
    // file however it is named (links, dangling links, hard links). Two devices or FIFOs never
    // are, as each is written in place.
    bool sameAs(const Output& other) const;

    // Appends what the spool holds.
    void append(Spool& spool);
    // Writes out what is buffered, then makes the file complete: closes it and renames the
    // temporary file over the path. Throws OutputError.
    void commit();

protected:
    void drain(const char* data, size_t n) override;

private:
    enum class Way {
        Stream,   // one of the process's descriptors (stream_), standard output by default
        InPlace,  // a device, a FIFO or another special file, opened
        Replace,  // a new or regular file, through a temporary file renamed at the end
    };
    [[noreturn]] void fail(int err) const;
    void writeFd(const char* data, size_t n);
    bool openTemporary(bool existing);
    void checkInputs(uint64_t dev, uint64_t ino, std::span<const FileId> inputs) const;
    // The device and file of a regular file this ends in, for sameAs; false when none.
    bool regularFile(uint64_t& dev, uint64_t& ino) const;

    Way way_ = Way::Stream;
    int stream_ = 1;          // the descriptor written, when way_ is Stream
    std::string name_;        // as given, for messages
    std::string label_;       // what named it, for messages
    std::string target_;      // the file that is replaced, its folder and links resolved
    std::string temporary_;   // a named temporary file beside target_, when not unnamed
    int fd_ = 1;
    bool unnamed_ = false;    // the temporary file is unnamed until commit
    bool existing_ = false;   // replacing a file whose mode and owner are kept
    mode_t mode_ = 0;
    uint32_t uid_ = 0;
    uint32_t gid_ = 0;
    uint64_t dev_ = 0;        // the replaced file, when existing_
    uint64_t ino_ = 0;
};

}  // namespace boxkit
