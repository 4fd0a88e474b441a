// A byte sink for output that is written as it is made: bytes are gathered in a fixed buffer
// and handed on in large pieces whenever it fills, so that writers can append small pieces
// cheaply and memory stays flat however much is written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace boxkit {

class Sink {
public:
    static constexpr size_t bufferBytes = 64 * 1024;

    Sink() : buffer_(new char[bufferBytes]) {}
    virtual ~Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void write(std::string_view bytes) {
        if (bytes.size() > bufferBytes - used_) {
            flush();
            if (bytes.size() >= bufferBytes) {
                drain(bytes.data(), bytes.size());
                return;
            }
        }
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void put(char c) {
        if (used_ == bufferBytes) flush();
        buffer_[used_++] = c;
    }
    // Room for n more bytes (n at most bufferBytes): where to write them, to be followed by
    // commit() of the bytes written there.
    char* reserve(size_t n) {
        if (bufferBytes - used_ < n) flush();
        return buffer_.get() + used_;
    }
    void commit(size_t n) noexcept { used_ += n; }
    // Hands on what the buffer holds.
    void flush() {
        if (used_ == 0) return;
        const size_t n = used_;
        used_ = 0;
        drain(buffer_.get(), n);
    }

protected:
    // Takes n bytes on; may throw.
    virtual void drain(const char* data, size_t n) = 0;
    // Forgets what the buffer holds.
    void discard() noexcept { used_ = 0; }

private:
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

// Where bytes written earlier are read back from, in order.
class Source {
public:
    virtual ~Source() = default;
    // Up to n bytes into buf; 0 at the end. May throw.
    virtual size_t read(char* buf, size_t n) = 0;
};

// A sink whose bytes are read back once written: a StringSink, or a Spool (io/output.hpp),
// which keeps memory flat however much is written.
class Scratch : public Sink {
public:
    // Reads back what was written so far, from the start; the sink is flushed first.
    virtual std::unique_ptr<Source> reader() = 0;
};

// Copies what in holds, to its end, into out.
inline void copy(Source& in, Sink& out) {
    while (true) {
        char* at = out.reserve(Sink::bufferBytes);
        const size_t n = in.read(at, Sink::bufferBytes);
        if (n == 0) return;
        out.commit(n);
    }
}

// A sink that keeps everything in a string, for tests and small outputs.
class StringSink final : public Scratch {
public:
    std::string_view text() {
        flush();
        return text_;
    }
    // The text written, to read back once.
    class Reader final : public Source {
    public:
        explicit Reader(std::string_view text) : text_(text) {}
        size_t read(char* buf, size_t n) override {
            n = std::min(n, text_.size());
            std::memcpy(buf, text_.data(), n);
            text_.remove_prefix(n);
            return n;
        }

    private:
        std::string_view text_;
    };
    std::unique_ptr<Source> reader() override { return std::make_unique<Reader>(text()); }

protected:
    void drain(const char* data, size_t n) override { text_.append(data, n); }

private:
    std::string text_;
};

}  // namespace boxkit
