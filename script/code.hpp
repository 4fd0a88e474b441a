// The compiled form of a script, shared by the parser that writes it and the interpreter that
// runs it.
//
// Each statement's expression is a run of 32-bit words in postfix order: its operands, then the
// operation that takes them. The outermost operation's word carries the Last bit. A literal is
// the index of a constant: an Arg view into the code's own storage, each distinct value stored
// once (an array of literals is itself one constant). A variable is the index of its upper-case
// name. A call word holds the routine or builtin it was bound to when the script was checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boxkit/callif/arglist.hpp>

namespace boxkit::script {

namespace op {

// The low three bits of a word.
enum : uint32_t {
    Const = 0,    // bits 4-31: the constant's index
    Nil = 1,      // an empty position or NIL
    Var = 2,      // bits 4-31: the name's index; the next word is the column
    Ref = 3,      // the same, passed by reference
    Array = 4,    // bits 4-18: the number of elements on the stack
    Call = 5,     // bit 4: a builtin; bits 5-9: its index; bits 10-24: arguments; bits 25-31: column
                  // (0: the column is the next word)
};

constexpr uint32_t Last = 1u << 3;  // the expression's outermost operation
constexpr uint32_t kindOf(uint32_t w) { return w & 7u; }
constexpr uint32_t indexOf(uint32_t w) { return w >> 4; }
constexpr uint32_t maxIndex = (1u << 28) - 1;

constexpr uint32_t BuiltinBit = 1u << 4;
constexpr uint32_t calleeOf(uint32_t w) { return (w >> 5) & 31u; }
constexpr uint32_t argCountOf(uint32_t w) { return (w >> 10) & 0x7FFFu; }
constexpr uint32_t inlineColumnOf(uint32_t w) { return w >> 25; }
constexpr uint32_t maxInlineColumn = 127;

constexpr uint32_t call(bool builtin, uint32_t callee, uint32_t args, uint32_t column) {
    return Call | (builtin ? BuiltinBit : 0) | (callee << 5) | (args << 10) |
           ((column <= maxInlineColumn ? column : 0) << 25);
}

}  // namespace op

struct Code {
    uint64_t id = 0;  // distinct for every Code made in the process
    std::vector<uint32_t> words;
    std::vector<Arg> constants;
    std::vector<std::string> names;  // variables, upper case
    // The bytes of string constants (each followed by a zero byte) and the element views of
    // array constants; neither moves once written.
    std::vector<std::unique_ptr<uint8_t[]>> byteChunks;
    std::vector<std::unique_ptr<Arg[]>> elementChunks;
};

}  // namespace boxkit::script
