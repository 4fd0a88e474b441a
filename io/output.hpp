// The tool's one way out: everything it reports, in every format and the trace, goes through an
// Output, so that the rules for writing hold in one place. Standard output is written directly
// and every write is checked; a file named by --out is replaced atomically when it is a regular
// file or a new path (a symbolic link is followed to the file it names, whose mode and owner the
// new file keeps), and written in place when it is a device, a FIFO or another special file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boxkit/io/sink.hpp>

namespace boxkit {

// A failure to write, or a file that may not be written; what() is the one line the tool prints
// after "boxkit: ". Usage: --out names a file the run reads (status 2). BrokenPipe: standard
// output's reader went away, which ends the run with status 1 and no message, as other
// command-line tools do. Failure: anything else (status 1).
class OutputError : public std::runtime_error {
public:
    enum class Kind { Failure, Usage, BrokenPipe };
    explicit OutputError(const std::string& message, Kind kind = Kind::Failure) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    // The exit status, after the message (if any) is printed.
    int status() const noexcept { return kind_ == Kind::Usage ? 2 : 1; }

private:
    Kind kind_;
};

// Outside text (a file name, an option's value) as a message shows it: control characters,
// DEL, the C1 controls and bytes that are not UTF-8 written as escapes (\n, \t, \r, \xHH,
// \u0085), so that nothing in a message reaches the terminal as a control sequence.
std::string shown(std::string_view text);

// A file the run reads, which --out must not name.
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
    // The file at path, checked now, before anything runs. Throws OutputError for a folder, a
    // file the user could not open for writing, a folder the file or its replacement cannot be
    // made in (a regular file is never written in place), and a path
    // that names one of inputs (however named: the same device and inode).
    // name: the path as the user gave it, and option the option that named it, for messages.
    Output(const std::filesystem::path& path, std::span<const FileId> inputs, std::string name = {},
           std::string option = "--out");
    // Without commit(), a temporary file is removed and the file named is left as it was.
    ~Output() override;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool toStandardOutput() const noexcept { return path_.empty(); }

    // Appends what the spool holds.
    void append(Spool& spool);
    // Writes out what is buffered, then makes the file complete: closes it and renames the
    // temporary file over the path. Throws OutputError.
    void commit();

protected:
    void drain(const char* data, size_t n) override;

private:
    [[noreturn]] void fail(int err) const;
    void writeFd(const char* data, size_t n);
    bool openTemporary(bool existing);

    std::string path_;        // absolute; empty for standard output
    std::string name_;        // as given, for messages
    std::string option_;      // the option that named it, for messages
    std::string target_;      // the file that is replaced (symbolic links followed)
    std::string temporary_;   // a named temporary file beside target_, when not unnamed
    int fd_ = 1;
    bool replace_ = false;    // written to a temporary file and renamed
    bool unnamed_ = false;    // the temporary file is unnamed until commit
    bool existing_ = false;   // replacing a file whose mode and owner are kept
    mode_t mode_ = 0;
    uint32_t uid_ = 0;
    uint32_t gid_ = 0;
};

}  // namespace boxkit
