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
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <boxkit/callif/arglist.hpp>
#include <boxkit/runtime/routines.hpp>

namespace boxkit::script {

namespace op {

// A field of a word: width bits from bit shift on.
struct Field {
    unsigned shift;
    unsigned width;
    constexpr uint32_t max() const { return width >= 32 ? ~0u : (1u << width) - 1; }
    constexpr uint32_t mask() const { return max() << shift; }
    constexpr uint32_t of(uint32_t w) const { return (w >> shift) & max(); }
    // Precondition: v <= max().
    constexpr uint32_t put(uint32_t v) const { return v << shift; }
};

// The layout of a word. Every word has a kind and the Last bit; the rest depends on the kind.
inline constexpr Field kindField{0, 3};
inline constexpr Field lastField{3, 1};       // the expression's outermost operation
inline constexpr Field indexField{4, 28};     // Const, Var, Ref: an index; Array: the element count
inline constexpr Field builtinField{4, 1};    // Call: a builtin, not a routine
inline constexpr Field calleeField{5, 5};     // Call: the builtin's or routine's index
inline constexpr Field argCountField{10, 15}; // Call: the number of arguments on the stack
inline constexpr Field columnField{25, 7};    // Call: the column, or 0 when it is the next word

// Whether the fields cover the 32 bits of a word, each bit exactly once.
constexpr bool tiles(std::initializer_list<Field> fields) {
    uint64_t seen = 0;
    for (const Field& f : fields) {
        if (f.width == 0 || f.shift + f.width > 32) return false;
        if ((seen & f.mask()) != 0) return false;
        seen |= f.mask();
    }
    return seen == 0xFFFF'FFFFu;
}
static_assert(tiles({kindField, lastField, indexField}), "an indexed word's fields overlap or leave bits over");
static_assert(tiles({kindField, lastField, builtinField, calleeField, argCountField, columnField}),
              "a call word's fields overlap or leave bits over");

// The kinds of word, in the low three bits. Each is followed by what it takes from the stack and
// gives back.
enum : uint32_t {
    Const = 0,  // the constant of the index field; -> value
    Nil = 1,    // an empty position or NIL; -> NIL
    Var = 2,    // the variable of the index field; the next word is the column; -> its value
    Ref = 3,    // the same, passed by reference; -> a reference
    Array = 4,  // elements (index field of them) -> an array
    Call = 5,   // arguments (argCount field of them) -> the result of the callee
};
static_assert(Call <= kindField.max(), "the kinds do not fit their field");

constexpr uint32_t Last = lastField.put(1);
constexpr uint32_t kindOf(uint32_t w) { return kindField.of(w); }
constexpr uint32_t indexOf(uint32_t w) { return indexField.of(w); }
constexpr uint32_t maxIndex = indexField.max();
// A word of the kind with an index (or, for Array, a count); precondition: index <= maxIndex.
constexpr uint32_t indexed(uint32_t kind, uint32_t index) { return kind | indexField.put(index); }

constexpr uint32_t BuiltinBit = builtinField.put(1);
constexpr uint32_t calleeOf(uint32_t w) { return calleeField.of(w); }
constexpr uint32_t argCountOf(uint32_t w) { return argCountField.of(w); }
constexpr uint32_t inlineColumnOf(uint32_t w) { return columnField.of(w); }
constexpr uint32_t maxCallee = calleeField.max();
constexpr uint32_t maxArgs = argCountField.max();
constexpr uint32_t maxInlineColumn = columnField.max();

// Precondition: callee <= maxCallee, args <= maxArgs; a column past maxInlineColumn is written
// as the next word.
constexpr uint32_t call(bool builtin, uint32_t callee, uint32_t args, uint32_t column) {
    return Call | (builtin ? BuiltinBit : 0) | calleeField.put(callee) | argCountField.put(args) |
           columnField.put(column <= maxInlineColumn ? column : 0);
}

// Every routine has a callee index; the builtins' table checks its own size the same way.
static_assert(routineCount <= maxCallee + 1, "more routines than a call word can name");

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
