// Reading the tool's inputs (a script, a screen image) with a bound on their size, checked while
// they are read, so that no input can make the tool grow without end.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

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

struct Input {
    std::string bytes;
    FileId id;  // dev and ino of what was read
    bool truncated = false;  // there was more than limit bytes; bytes holds limit + 1 of them
};

// Reads the file at path ("-": standard input) up to limit bytes and one more, so that a
// larger input is known as such without reading it whole. what names it in messages
// ("script"); role is what --out may not be ("the script").
Input readInput(const std::string& path, const std::string& what, const std::string& role, size_t limit);

}  // namespace boxkit::tool
