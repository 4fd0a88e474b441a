// Reading the tool's inputs (a script, a screen image) with a bound on their size, checked while
// they are read, so that no input can make the tool grow without end.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boxkit/io/output.hpp>

namespace boxkit::tool {

// The most bytes a script may have: far beyond any script a person or a program writes (a
// million lines of calls is about 40 MiB), small enough that reading it cannot exhaust memory.
inline constexpr size_t maxScriptBytes = size_t{256} << 20;

// An input that cannot be read or is too large; what() is the message.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of an input, in pages of their own that grow in place (the kernel moves the pages
// rather than copying them), so that reading costs about the input's size at its peak whether
// its size was known beforehand or not.
class InputBytes {
public:
    InputBytes() = default;
    ~InputBytes();
    InputBytes(InputBytes&& other) noexcept;
    InputBytes& operator=(InputBytes&& other) noexcept;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    std::string_view view() const noexcept { return {data_, size_}; }
    size_t size() const noexcept { return size_; }
    // Room for at least n bytes in all; throws std::bad_alloc.
    void reserve(size_t n);
    char* data() noexcept { return data_; }
    size_t capacity() const noexcept { return capacity_; }
    void setSize(size_t n) noexcept { size_ = n; }
    // Gives the pages back.
    void release() noexcept;

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

struct Input {
    InputBytes bytes;
    FileId id;               // dev and ino of what was read
    bool regular = false;    // a regular file (through standard input too)
    bool truncated = false;  // there was more than limit bytes; bytes is then empty
};

// Reads the file at path ("-": standard input) up to limit bytes and one more, so that a
// larger input is known as such without reading it whole. what names it in messages
// ("script"); role is what --out may not be ("the script").
Input readInput(const std::string& path, const std::string& what, const std::string& role, size_t limit);

}  // namespace boxkit::tool
