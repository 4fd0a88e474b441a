// A byte sink for output that is written as it is made: bytes are gathered in a fixed buffer
// and handed on in large pieces whenever it fills, so that writers can append small pieces
// cheaply and memory stays flat however much is written.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace boxkit::script {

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

// A sink that keeps everything in a string, for tests and small outputs.
class StringSink final : public Sink {
public:
    std::string_view text() {
        flush();
        return text_;
    }

protected:
    void drain(const char* data, size_t n) override { text_.append(data, n); }

private:
    std::string text_;
};

}  // namespace boxkit::script
