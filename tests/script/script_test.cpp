// The script language: every accepted form, each kind of error with where it is reported,
// the builtins, and what an observer is told.
#include <gtest/gtest.h>

#include <optional>
#include <span>

#include <boxkit/screen/textscreen.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/script.hpp>
#include "support/calls.hpp"

namespace boxkit {
// Feeds script text through the parser and an interpreter attached to a test machine, then
// compares what comes back: printed values, lines logged by an observer, cells and trace events of
// the machine, or the error with its position. Session joins a machine, a recording observer and
// an interpreter; its value method wraps an expression in a `?` statement, and errorOf turns a
// thrown ScriptError into a return value. Tests that need other hooks or parse options build an
// Interpreter of their own. The PrintTo functions let GoogleTest show values and positions
// readably; doubles are marked because valueText writes 5 and 5.0 alike.
inline void PrintTo(const Value& v, std::ostream* os) { *os << script::valueText(v) << (v.isDouble() ? " (double)" : ""); }
namespace script {
// GoogleTest looks this up through the namespace of its argument, so it stands outside the unnamed
// namespace that holds the tests.
inline void PrintTo(const SourcePos& p, std::ostream* os) { *os << p.line << ":" << p.column; }
namespace {

using test::num;
using test::str;

// The file name becomes the first part of an error's what(), as in "t.bk:2:3: ...", and is what
// file() returns. The other options keep their defaults.
ParseOptions named(std::string file) {
    ParseOptions o;
    o.file = std::move(file);
    return o;
}

// Records everything an observer hears, in order, as short lines.
struct Seen final : Observer {
    // What `?` printed, kept as values because the text in log loses the difference between 5 and
    // 5.0. Session::value clears this before each use.
    std::vector<Value> values;
    // Grows over all runs of one Session; value() clears only the values, so a test that compares
    // the whole log must account for every statement run before.
    std::vector<std::string> log;
    void routineEntered(std::string_view name, SourcePos at) override {
        log.push_back("enter " + std::string(name) + " " + std::to_string(at.line) + ":" + std::to_string(at.column));
    }
    // Logs only the statement's line, since the result belongs to the statement's outermost call;
    // nested calls show up through routineEntered alone.
    void callResult(const Statement& s, std::string_view name, const Value& result) override {
        log.push_back("result " + std::to_string(s.pos.line) + " " + std::string(name) + " " + valueText(result));
    }
    void printed(const Statement& s, const Value& v) override {
        log.push_back("print " + std::to_string(s.pos.line) + " " + valueText(v));
        values.push_back(v);
    }
};

// Member order matters: interp is built from m.pc and the address of seen, so both must be
// declared before it and outlive it.
struct Session {
    test::Machine m;
    Seen seen;
    Interpreter interp{m.pc, &seen};
    // The whole source is parsed before the interpreter gets any of it. The parse options name no
    // variables as already assigned, so a source cannot read what an earlier run on the same
    // Session assigned; tests look such variables up through interp.variable instead.
    void run(std::string_view source) { interp.run(parse(source, named("t.bk"))); }
    // The value that `? expr` prints.
    Value value(std::string_view expr) {
        // Without this a second call on the same Session would find two values and fail the count
        // below.
        seen.values.clear();
        run("? " + std::string(expr));
        EXPECT_EQ(seen.values.size(), 1u);
        // EXPECT_EQ does not leave the function, so an empty list still gets here, and back() on
        // it would be undefined. NIL is returned instead.
        return seen.values.empty() ? Value() : seen.values.back();
    }
};

// The error that parsing or running the source gives, if any.
std::optional<ScriptError> errorOf(std::string_view source, Session* session = nullptr) {
    // Used when the caller passes no session. A caller that wants to inspect the screen, trace or
    // log after the error passes its own.
    Session local;
    Session& s = session ? *session : local;
    try {
        s.run(source);
    } catch (const ScriptError& e) {
        // Only ScriptError becomes a result. Any other exception passes through and fails the test
        // that called.
        return e;
    }
    return std::nullopt;
}

struct LiteralCase {
    const char* expr;
    Value expected;
};

// The rows pin down how each spelling is read. A leading zero does not mean octal, so 010 is ten.
// A whole number that fits 32 signed bits stays an integer and the sign counts: -2147483648 fits,
// while 2147483648 and -2147483649 become doubles. 0xFFFFFFFF is 4294967295, not -1. A number too
// small for a double, 1e-400, gives 0, whereas one too large is an error.
TEST(ScriptLiterals, EveryAcceptedForm) {
    // Text in UTF-8 is turned into code page 437 bytes, so é becomes the single byte 0x82. The
    // escape row gives its length, 16, because the zero byte would otherwise end the C string
    // early. In arrays each comma separates two positions, and an empty position is NIL: {1,} has
    // two elements, while {} and { } have none.
    const LiteralCase cases[] = {
        {"5", num(5)},
        {"010", num(10)},
        {"0x1F", num(31)},
        {"0X1f", num(31)},
        {"-5", num(-5)},
        {"-0x1F", num(-31)},
        {"-2.9", num(-2.9)},
        {"2.9", num(2.9)},
        {".5", num(0.5)},
        {"-.5", num(-0.5)},
        {"5.", num(5.0)},
        {"1e10", num(1e10)},
        {"1E-3", num(1e-3)},
        {"1e+3", num(1e3)},
        {"2.5e2", num(250.0)},
        {"2147483647", num(2147483647)},
        {"-2147483648", num(int32_t{-2147483647 - 1})},
        {"2147483648", num(2147483648.0)},
        {"-2147483649", num(-2147483649.0)},
        {"0xFFFFFFFF", num(4294967295.0)},
        {"-0x80000000", num(int32_t{-2147483647 - 1})},
        {"123456789012345678901234567890", num(123456789012345678901234567890.0)},
        {"1e-400", num(0.0)},
        {"\"abc\"", str("abc")},
        {"'abc'", str("abc")},
        {"''", str("")},
        {R"("\\ \" \' \n \r \t \0 \x41\xff")", str(std::string("\\ \" ' \n \r \t \0 A\xFF", 16))},
        {"\"┌─┐\"", str("\xDA\xC4\xBF")},
        {"\"☺é ½\u00A0\"", str("\x01\x82 \xAB\xFF")},
        {"\"// not && a comment\"", str("// not && a comment")},
        {".T.", Value::logical(true)},
        {".t.", Value::logical(true)},
        {".F.", Value::logical(false)},
        {".f.", Value::logical(false)},
        {"NIL", Value()},
        {"nil", Value()},
        {"{}", Value::array({})},
        {"{1, 'a', {2}}", Value::array({num(1), str("a"), Value::array({num(2)})})},
        {"{1,,3}", Value::array({num(1), Value(), num(3)})},
        {"{1,}", Value::array({num(1), Value()})},
        {"{,}", Value::array({Value(), Value()})},
        {"{ }", Value::array({})},
    };
    for (const LiteralCase& c : cases) {
        Session s;
        EXPECT_EQ(s.value(c.expr), c.expected) << c.expr;
    }
}

// Form is asked for separately because the point or exponent decides it, not the value: `5.` and
// `1e2` are whole yet doubles. 0x80000000 is 2147483648, one more than a 32-bit integer holds, but
// with its minus sign it fits.
TEST(ScriptLiterals, NumbersKeepTheirForm) {
    Session s;
    EXPECT_FALSE(s.value("5").isDouble());
    EXPECT_TRUE(s.value("5.").isDouble());
    EXPECT_TRUE(s.value("1e2").isDouble());
    EXPECT_TRUE(s.value("0x80000000").isDouble());
    EXPECT_FALSE(s.value("-0x80000000").isDouble());
}

TEST(ScriptLiterals, StringsUpTo65535Bytes) {
    Session s;
    const std::string longest = "'" + std::string(65535, 'x') + "'";
    EXPECT_EQ(s.value(longest).bytes().size(), 65535u);
    // The limit applies to the decoded bytes, not to the source characters: 32767 letters, then
    // `\n` and `\x00` as one byte each, make 32769. The zero byte does not end the string, and the
    // total lies just above the largest signed 16-bit number.
    EXPECT_EQ(s.value("\"" + std::string(32767, 'x') + "\\n\\x00\"").bytes().size(), 32769u);
}

// args is the number of argument positions, counting the empty ones.
struct CallShape {
    const char* source;
    size_t args;
};

TEST(ScriptCalls, EmptyPositionsAreNilAndCount) {
    // With nothing but blanks between the parentheses there are no arguments; otherwise there is
    // one more than the commas at the call's own level, so `PRNT( , , , )` has four. The
    // lower-case row also checks that the name comes back in capitals.
    const CallShape cases[] = {{"PRNT()", 0}, {"PRNT(1)", 1}, {"PRNT(1,)", 2},    {"PRNT(,)", 2},
                               {"PRNT(1,,3)", 3}, {"PRNT( , , , )", 4}, {"prnt(1, 2, 'x', 7)", 4}};
    for (const CallShape& c : cases) {
        const Program p = parse(c.source);
        ASSERT_EQ(p.statements.size(), 1u) << c.source;
        const WrittenExpr e = WrittenExpr::of(p.statements[0]);
        EXPECT_EQ(e.kind, WrittenExpr::Kind::Call);
        EXPECT_EQ(e.name, "PRNT");
        // The name is resolved to its routine while parsing: no interpreter exists in this test.
        EXPECT_EQ(e.routine, &PRNT);
        EXPECT_EQ(e.children.size(), c.args) << c.source;
    }
    // The Program is a temporary that ends with this statement; below, only the literals and kinds
    // held in the tree are read.
    const WrittenExpr e = WrittenExpr::of(parse("PRNT(1,,3)").statements[0]);
    ASSERT_EQ(e.children.size(), 3u);
    EXPECT_EQ(e.children[0].literal, num(1));
    // A skipped position becomes a literal NIL, so the tree does not tell it from a written NIL.
    EXPECT_EQ(e.children[1].kind, WrittenExpr::Kind::Literal);
    EXPECT_TRUE(e.children[1].literal.isNil());
    EXPECT_EQ(e.children[2].literal, num(3));
}

// A written expression in one line: builtins marked with *, by reference with @.
std::string shape(const WrittenExpr& e) {
    std::string out;
    // Writes the children between the given brackets, calling shape again for each, so nested
    // arrays and calls come out in place. The comma goes before every child but the first, which
    // leaves an empty list as bare brackets.
    const auto list = [&](char open, char close) {
        out += open;
        for (size_t k = 0; k < e.children.size(); ++k) {
            if (k) out += ", ";
            out += shape(e.children[k]);
        }
        out += close;
    };
    switch (e.kind) {
        case WrittenExpr::Kind::Literal: return valueText(e.literal);
        case WrittenExpr::Kind::Variable:
            if (e.byReference) out += '@';
            return out.append(e.name);
        case WrittenExpr::Kind::Array: list('{', '}'); return out;
        case WrittenExpr::Kind::Call:
            out.append(e.name);
            if (e.builtin) out += '*';
            // Exactly one of the two pointers must be set: comparing the two null tests for
            // inequality fails when both are set and also when neither is.
            EXPECT_NE(e.routine == nullptr, e.builtin == nullptr) << out;
            list('(', ')');
            return out;
    }
    // Each case above returns, so this is reached only by a kind outside the ones listed.
    return out;
}

// The tree built again from the compiled form is the expression as written.
TEST(ScriptCalls, WrittenExpressionsAsTrees) {
    // Each pair is a source and its expected shape. For an assignment the tree is that of the
    // right-hand side alone. Names come out in capitals, strings without quotes, skipped positions
    // as NIL, and numbers by value, so -0x10 reads -16.
    const std::pair<const char*, const char*> cases[] = {
        {"? {1, {'x', .T.}, a, chr(65)}", "{1, {x, .T.}, A, CHR*(65)}"},
        {"b := prnt(0, 0, @a, ATT(1,,2, 3, -0x10))", "PRNT(0, 0, @A, ATT(1, NIL, 2, 3, -16))"},
        {"? {{}, {,}, NIL, 2.5, {a}}", "{{}, {NIL, NIL}, NIL, 2.5, {A}}"},
        {"? a", "A"},
        {"BLOCK()", "BLOCK*()"},
    };
    for (const auto& [source, expected] : cases) {
        ParseOptions o;
        // Several sources read `a` without assigning it, which the parser refuses unless it is
        // told that the variable exists. The lower-case spelling matches, though the tree shows A.
        o.assigned = {"a"};
        const Program p = parse(source, o);
        ASSERT_EQ(p.statements.size(), 1u) << source;
        EXPECT_EQ(shape(WrittenExpr::of(p.statements[0])), expected) << source;
    }
}

TEST(ScriptCalls, ByReferenceOnlyAsAnArgument) {
    // Statement 0 is the assignment, needed so that `s` may be read at all; the calls are
    // statements 1 and 2. `@s` and `@S` name the same variable, and the second call mixes a plain
    // and a by-reference use of it.
    const Program p = parse("s := 'Hi'\nPRNT(0, 0, @s, 0x70)\nPRNT(1, 0, s, @S)");
    ASSERT_EQ(p.statements.size(), 3u);
    const WrittenExpr first = WrittenExpr::of(p.statements[1]);
    const WrittenExpr second = WrittenExpr::of(p.statements[2]);
    EXPECT_TRUE(first.children[2].byReference);
    EXPECT_EQ(first.children[2].kind, WrittenExpr::Kind::Variable);
    EXPECT_EQ(first.children[2].name, "S");
    EXPECT_FALSE(first.children[3].byReference);
    EXPECT_FALSE(second.children[2].byReference);
    EXPECT_TRUE(second.children[3].byReference);

    // A routine reads a variable passed by reference as it reads its value.
    Session s;
    s.run("s := 'Hi'\nPRNT(0, 0, @s, 0x70)");
    EXPECT_EQ(s.m.row(0, 0, 1), "Hi");
    EXPECT_EQ(s.m.attr(0, 1), 0x70);
}

TEST(ScriptStatements, CommentsBlankLinesAndCase) {
    Session s;
    s.run("* a comment line\n"
          "   * an indented one\n"
          "\n"
          "  \t \n"
          "x := 'AB'   // the text\n"
          "Prnt(0, 0, X, 0x1F) && and a comment\n"
          "// a whole line\r\n"
          "&& another\n"
          "? x\r\n"
          "? {.T., nil}\n");
    EXPECT_EQ(s.m.row(0, 0, 1), "AB");
    const std::vector<std::string> log{"enter PRNT 6:1", "result 6 PRNT 3", "print 9 AB", "print 10 {.T., NIL}"};
    EXPECT_EQ(s.seen.log, log);
}

TEST(ScriptStatements, ByteOrderMarkAndMissingLastNewline) {
    Session s;
    // The three bytes of the byte order mark are skipped only at the very start; further on the
    // same character is an error, as a row of FoundBeforeAnythingRuns shows. The last statement
    // runs although no newline follows it.
    s.run("\xEF\xBB\xBF? 1\n? 2");
    EXPECT_EQ(s.seen.values, (std::vector<Value>{num(1), num(2)}));
}

TEST(ScriptStatements, AssignmentKeepsTheLatestValue) {
    Session s;
    // The right-hand side is evaluated in full before the store: `a` is still 1 inside `{a, b}`,
    // so the result is {1, 1} and the array does not contain itself. `b` keeps the 1 it was given.
    s.run("a := 1\nb := a\na := {a, b}\n? a");
    EXPECT_EQ(s.seen.values.back(), Value::array({num(1), num(1)}));
    // An ASSERT, because the next line dereferences the pointer. The two lookups also differ in
    // case on purpose.
    ASSERT_NE(s.interp.variable("b"), nullptr);
    EXPECT_EQ(*s.interp.variable("B"), num(1));
    EXPECT_EQ(s.interp.variableNames(), (std::vector<std::string>{"A", "B"}));
}

struct ErrorCase {
    const char* source;
    uint32_t line;
    uint32_t column;
    const char* message;
};

TEST(ScriptErrors, FoundBeforeAnythingRuns) {
    // A fault in one character is reported at that character, a fault of a whole token at its
    // start: in `? "a\q"` the escape is at column 5, but an unterminated string is at its opening
    // quote, column 3. A wrong argument count is reported at the called name. Some literals are
    // split, as in "\xa0" "1", because C++ would otherwise take the digit into the hex escape.
    const ErrorCase cases[] = {
        // characters and tokens
        {"? 1 # 2", 1, 5, "unexpected character '#'"},
        {"? é", 1, 3, "unexpected character 'é'"},
        {"? 1\n? \x01", 2, 3, "unexpected character U+0001"},
        // Invisible characters are named, not shown as the blank they look like.
        {"x :=\xc2\xa0" "1", 1, 5, "unexpected character U+00A0 NO-BREAK SPACE"},
        {"? 1\xe2\x80\x8b", 1, 4, "unexpected character U+200B ZERO WIDTH SPACE"},
        {"? 1\xef\xbb\xbf", 1, 4, "unexpected character U+FEFF ZERO WIDTH NO-BREAK SPACE"},
        {"? \xe3\x80\x80" "1", 1, 3, "unexpected character U+3000 IDEOGRAPHIC SPACE"},
        {"? \xe2\x80\xae" "1", 1, 3, "unexpected character U+202E"},
        {"? \xC3", 1, 3, "invalid UTF-8"},
        {"? \"a\xC3(\"", 1, 5, "invalid UTF-8"},
        // comments are UTF-8 text too
        {"? 1 // caf\xE9", 1, 11, "invalid UTF-8"},
        {"? 1 && \xE2\x94\x8C\xFF", 1, 9, "invalid UTF-8"},
        {"? 1\n  * \xC0\xAF", 2, 5, "invalid UTF-8"},
        {"*\xED\xA0\x80 a surrogate", 1, 2, "invalid UTF-8"},
        {"//\xF4\x90\x80\x80 past U+10FFFF", 1, 3, "invalid UTF-8"},
        {"? 'abc", 1, 3, "unterminated string"},
        {"? \"abc\\", 1, 3, "unterminated string"},
        {"? \"a\\q\"", 1, 5, "unknown escape '\\q'"},
        {"? \"ab\\x4\"", 1, 6, "'\\x' needs two hex digits"},
        {"? \"┌─┐☃\"", 1, 7, "character U+2603 has no code page 437 byte"},
        {"? \"a\tb\"", 1, 5, "character U+0009 has no code page 437 byte"},
        {"? '┌' + 1", 1, 7, "unexpected character '+'"},
        // numbers
        {"? 1e400", 1, 3, "number too large for a double"},
        {"? -1e400", 1, 3, "number too large for a double"},
        {"? 'it''s'", 1, 7, "expected the end of the line, found a string"},
        {"? 0x", 1, 3, "malformed number: '0x' needs hex digits"},
        {"? 1e", 1, 3, "malformed number: the exponent needs digits"},
        {"? 1e+", 1, 3, "malformed number: the exponent needs digits"},
        // a malformed number is shown whole, up to what cannot continue it
        {"? 5abc", 1, 3, "malformed number '5abc'"},
        {"? 1.2.3", 1, 3, "malformed number '1.2.3'"},
        {"? {1.2.3.4, 5}", 1, 4, "malformed number '1.2.3.4'"},
        {"? 0x1G", 1, 3, "malformed number '0x1G'"},
        {"? -0x1Gh_2 // x", 1, 3, "malformed number '-0x1Gh_2'"},
        {"? 1e5e", 1, 3, "malformed number '1e5e'"},
        {"? - 5", 1, 3, "'-' must stand right before a number"},
        {"? .x.", 1, 3, "unexpected character '.'"},
        // statements
        {"5", 1, 1, "expected a statement (a call, '?' or an assignment), found the number 5"},
        {"  'x'", 1, 3, "expected a statement (a call, '?' or an assignment), found a string"},
        {"x", 1, 2, "expected '(' or ':=' after 'x', found the end of the line"},
        {"x = 5", 1, 3, "unexpected character '='"},
        {"x : = 5", 1, 3, "unexpected character ':'"},
        {"?", 1, 2, "expected an expression after '?'"},
        {"x :=   // nothing", 1, 5, "expected an expression after ':='"},
        {"? 1 2", 1, 5, "expected the end of the line, found the number 2"},
        {"PRNT(0, 0, 'a', 7) PRNT()", 1, 20, "expected the end of the line, found 'PRNT'"},
        {"NIL := 1", 1, 1, "cannot assign to NIL"},
        {"? )", 1, 3, "expected an expression, found ')'"},
        {"PRNT(1, 2", 1, 10, "expected ',' or ')', found the end of the line"},
        {"? {1 2}", 1, 6, "expected ',' or '}', found the number 2"},
        {"? {1, 2)", 1, 8, "expected ',' or '}', found ')'"},
        // names
        {"\n\nFOO(1)", 3, 1, "unknown routine or builtin 'FOO'"},
        {"? 1\n? chr(1, foo())", 2, 10, "unknown routine or builtin 'foo'"},
        {"VIDMODE()", 1, 1, "unknown routine or builtin 'VIDMODE'"},
        {"? y", 1, 3, "variable 'y' is used before it is assigned"},
        {"x := x", 1, 6, "variable 'x' is used before it is assigned"},
        {"PRNT(0, 0, @s)\ns := 'a'", 1, 13, "variable 's' is used before it is assigned"},
        {"? {1, {2, z}}", 1, 11, "variable 'z' is used before it is assigned"},
        {"x := 1 2", 1, 8, "expected the end of the line, found the number 2"},
        // by reference
        {"x := 1\n? @x", 2, 3, "'@' passes a variable by reference, and only as an argument of a call"},
        {"x := 1\nPRNT({@x})", 2, 7, "'@' passes a variable by reference, and only as an argument of a call"},
        {"PRNT(@5)", 1, 7, "'@' must be followed by a variable, found the number 5"},
        {"PRNT(@NIL)", 1, 7, "'@' must be followed by a variable, found 'NIL'"},
        {"PRNT(@CHR(1))", 1, 7, "'@' must be followed by a variable, found 'CHR'"},
        // builtins: the number of arguments is checked before anything runs
        {"? CHR()", 1, 3, "CHR takes 1 argument, not 0"},
        {"? chr(1,)", 1, 3, "CHR takes 1 argument, not 2"},
        {"CLS(1)", 1, 1, "CLS takes 0 arguments, not 1"},
        {"? SAVESCREEN(0, 0, 0)", 1, 3, "SAVESCREEN takes 4 arguments, not 3"},
        {"SLEEP()", 1, 1, "SLEEP takes 1 argument, not 0"},
        {"? INKEY(1)", 1, 3, "INKEY takes 0 arguments, not 1"},
        // columns count characters, not bytes
        {"? {\"┌─┐\", \"é\", q}", 1, 16, "variable 'q' is used before it is assigned"},
    };
    for (const ErrorCase& c : cases) {
        Session s;
        // The added line begins with a newline, so a source ending inside a string or after a
        // backslash meets the end of its line there, not the end of the text. The call itself
        // would leave a trace if parsing went on past the error and ran it.
        const auto e = errorOf(std::string(c.source) + "\nPRNT(0, 0, 'ran', 7)", &s);
        ASSERT_TRUE(e.has_value()) << c.source;
        EXPECT_EQ(e->file(), "t.bk") << c.source;
        EXPECT_EQ(e->pos(), (SourcePos{c.line, c.column})) << c.source << ": " << e->what();
        EXPECT_EQ(e->message(), c.message) << c.source;
        EXPECT_EQ(std::string(e->what()),
                  "t.bk:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + c.message);
        // The trace shows stores and mode queries, and the log shows prints. Both must be empty:
        // in a source such as `? 1` followed by a bad line, the first statement would already have
        // printed if statements ran as they were parsed.
        EXPECT_TRUE(s.m.trace.events().empty()) << c.source << ": something ran";
        EXPECT_TRUE(s.seen.log.empty()) << c.source;
    }
}

TEST(ScriptErrors, LimitsOfSizeAndDepth) {
    struct Case {
        std::string source;
        SourcePos pos;
        std::string message;
    };
    // Each row goes just past a limit, except the nesting row. 0x1 with 256 zeros is 2 to the
    // power 1024, the first power of two that a double cannot hold, and 1 with 309 zeros is 1e309.
    // 32767 commas make 32768 positions, reported at the opening bracket. Depth is reported at the
    // brace that goes too far: column 203 is the 201st brace, as the first stands in column 3.
    const Case cases[] = {
        {"? '" + std::string(65536, 'x') + "'", {1, 3}, "string of 65536 bytes is longer than 65535"},
        {"? \"" + std::string(65535, 'x') + "\\0\"", {1, 3}, "string of 65536 bytes is longer than 65535"},
        {"? 0x1" + std::string(256, '0'), {1, 3}, "number too large for a double"},
        {"? 1" + std::string(309, '0'), {1, 3}, "number too large for a double"},
        {"? {" + std::string(32767, ',') + "}", {1, 3}, "more than 32767 elements"},
        {"PRNT(" + std::string(32767, ',') + ")", {1, 5}, "more than 32767 arguments"},
        {"? " + std::string(300, '{') + std::string(300, '}'), {1, 203}, "nested too deeply"},
    };
    for (const Case& c : cases) {
        const auto e = errorOf(c.source);
        ASSERT_TRUE(e.has_value()) << c.message;
        EXPECT_EQ(e->pos(), c.pos) << c.message;
        EXPECT_EQ(e->message(), c.message);
    }
    Session s;
    // The accepted side of the limits: 32766 commas give exactly 32767 elements, and 199 nested
    // arrays are still allowed.
    EXPECT_EQ(s.value("{" + std::string(32766, ',') + "}").elements().size(), 32767u);
    EXPECT_EQ(s.value(std::string(199, '{') + std::string(199, '}')).kind(), Value::Kind::Array);
}

TEST(ScriptErrors, TheFirstErrorInTheScriptIsReported) {
    const auto e = errorOf("? 1\n? y\n? 'unterminated");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->pos(), (SourcePos{2, 3}));
}

TEST(ScriptErrors, BuiltinsGivenBadArgumentsStopTheRun) {
    // These sources parse, since the number of arguments is right; their values are checked only
    // when the call runs. Size limits are on the result: 'ab' taken 32768 times is 65536 bytes,
    // one too many. The image for one row of two columns needs 2 * 2 = 4 bytes. 2026 is not a leap
    // year, so its 29 February is refused. An error in a nested call is placed at that call: CHR
    // at column 17, not PRNT at 1.
    const ErrorCase cases[] = {
        {"? CHR(256)", 2, 3, "CHR: argument 1 (code) must be a whole number from 0 to 255"},
        {"? CHR(-1)", 2, 3, "CHR: argument 1 (code) must be a whole number from 0 to 255"},
        {"? CHR(65.5)", 2, 3, "CHR: argument 1 (code) must be a whole number from 0 to 255"},
        {"? CHR('A')", 2, 3, "CHR: argument 1 (code) must be a whole number from 0 to 255"},
        {"? CHR(NIL)", 2, 3, "CHR: argument 1 (code) must be a whole number from 0 to 255"},
        {"? SPACE(-1)", 2, 3, "SPACE: argument 1 (count) must be a whole number from 0 to 2147483647"},
        {"? SPACE(65536)", 2, 3, "SPACE: the result would be 65536 bytes, more than 65535"},
        {"? REPLICATE('ab', 32768)", 2, 3, "REPLICATE: the result would be 65536 bytes, more than 65535"},
        {"? REPLICATE(1, 2)", 2, 3, "REPLICATE: argument 1 (string) must be a string"},
        {"? DATE('2026-02-29')", 2, 3, "DATE: argument 1 (date) is no calendar date: 2026-02-29"},
        {"? DATE('2026-13-01')", 2, 3, "DATE: argument 1 (date) is no calendar date: 2026-13-01"},
        {"? DATE('0000-01-01')", 2, 3, "DATE: argument 1 (date) is no calendar date: 0000-01-01"},
        {"? DATE('2026-1-1')", 2, 3, "DATE: argument 1 (date) must be written YYYY-MM-DD"},
        {"? DATE(20261220)", 2, 3, "DATE: argument 1 (date) must be a string"},
        {"? SAVESCREEN(0, 0, 25, 0)", 2, 3, "SAVESCREEN: argument 3 (bottom) must be a whole number from 0 to 24"},
        {"? SAVESCREEN(0, 80, 0, 0)", 2, 3, "SAVESCREEN: argument 2 (left) must be a whole number from 0 to 79"},
        {"? SAVESCREEN(5, 0, 4, 0)", 2, 3, "SAVESCREEN: top 5 is below bottom 4"},
        {"? SAVESCREEN(0, 9, 0, 8)", 2, 3, "SAVESCREEN: left 9 is right of right 8"},
        {"RESTSCREEN(0, 0, 0, 1, 'abc')", 2, 1,
         "RESTSCREEN: argument 5 (image) must be 4 bytes for this rectangle, not 3"},
        {"RESTSCREEN(0, 0, 0, 1, NIL)", 2, 1, "RESTSCREEN: argument 5 (image) must be a string"},
        {"SETMODE(256)", 2, 1, "SETMODE: argument 1 (mode) must be a whole number from 0 to 255"},
        {"PRNT(0, 0, 'x', CHR(300))", 2, 17, "CHR: argument 1 (code) must be a whole number from 0 to 255"},
        {"SLEEP(3600001)", 2, 1, "SLEEP: argument 1 (milliseconds) must be a whole number from 0 to 3600000"},
        {"SLEEP(-1)", 2, 1, "SLEEP: argument 1 (milliseconds) must be a whole number from 0 to 3600000"},
        {"SLEEP(1.5)", 2, 1, "SLEEP: argument 1 (milliseconds) must be a whole number from 0 to 3600000"},
        {"SLEEP('10')", 2, 1, "SLEEP: argument 1 (milliseconds) must be a whole number from 0 to 3600000"},
    };
    for (const ErrorCase& c : cases) {
        Session s;
        const auto e = errorOf("PRNT(0, 0, 'A', 7)\n" + std::string(c.source) + "\nPRNT(0, 1, 'B', 7)", &s);
        ASSERT_TRUE(e.has_value()) << c.source;
        EXPECT_EQ(e->pos(), (SourcePos{c.line, c.column})) << c.source;
        EXPECT_EQ(e->message(), c.message) << c.source;
        // The statement before ran, nothing after it did.
        EXPECT_EQ(s.m.row(0, 0, 1), "A ") << c.source;
        // In the row where CHR(300) is an argument of PRNT, that PRNT is missing here too:
        // arguments are evaluated before the routine is entered.
        EXPECT_EQ(s.seen.log, (std::vector<std::string>{"enter PRNT 1:1", "result 1 PRNT 3"})) << c.source;
    }
}

TEST(ScriptBuiltins, Strings) {
    Session s;
    EXPECT_EQ(s.value("CHR(65)"), str("A"));
    EXPECT_EQ(s.value("CHR(0)"), str(std::string(1, '\0')));
    // A double is accepted where a whole number is asked for, as long as it has no fraction; 65.5
    // is refused in the test above.
    EXPECT_EQ(s.value("CHR(255.0)"), str("\xFF"));
    EXPECT_EQ(s.value("REPLICATE('ab', 3)"), str("ababab"));
    EXPECT_EQ(s.value("REPLICATE('ab', 0)"), str(""));
    // The count may exceed 65535, because only the size of the result is limited and here that is
    // 100000 * 0 bytes.
    EXPECT_EQ(s.value("REPLICATE('', 100000)"), str(""));
    EXPECT_EQ(s.value("REPLICATE('x', 65535)").bytes().size(), 65535u);
    EXPECT_EQ(s.value("SPACE(3)"), str("   "));
    EXPECT_EQ(s.value("SPACE(0)"), str(""));
    EXPECT_EQ(s.value("DATE('2024-02-29')"), Value::date(2024, 2, 29));
    EXPECT_EQ(s.value("date('9999-12-31')"), Value::date(9999, 12, 31));
    EXPECT_EQ(s.value("BLOCK()").kind(), Value::Kind::Block);
}

TEST(ScriptBuiltins, ScreenImagesOfTheCurrentMode) {
    Session s;
    // The corners are given as top, left, bottom, right. The image holds a character and an
    // attribute for each cell, row by row: 2 rows of 2 cells make 8 bytes. It is put back at
    // another place of the same size after the screen is cleared.
    s.run("PRNT(1, 2, 'ab', 0x1F)\n"
          "PRNT(2, 2, 'cd', 0x2E)\n"
          "img := SAVESCREEN(1, 2, 2, 3)\n"
          "CLS()\n"
          "RESTSCREEN(10, 20, 11, 21, img)");
    // The literal is split after each attribute because C++ would read the `b` of "\x1Fb" as
    // another hex digit.
    EXPECT_EQ(*s.interp.variable("img"), str("a\x1F" "b\x1F" "c\x2E" "d\x2E"));
    EXPECT_EQ(s.m.row(1, 0, 79), std::string(80, ' '));
    EXPECT_EQ(s.m.row(10, 20, 21), "ab");
    EXPECT_EQ(s.m.row(11, 20, 21), "cd");
    EXPECT_EQ(s.m.attr(11, 21), 0x2E);
    // The cell just right of the restored rectangle keeps the cleared attribute, so nothing is
    // written past its edge.
    EXPECT_EQ(s.m.attr(10, 22), 0x07);

    // In mode 7 the images are those of B000h.
    Session mono;
    // The mode is set first, so PRNT, SAVESCREEN and RESTSCREEN all work on B000; the blank B800
    // cell checked below shows that nothing went there. In the log PRNT returns 7 instead of 3,
    // builtins have no "enter" line, and the image prints as "Mp" because 0x70 is the code of p.
    mono.run("SETMODE(7)\nPRNT(0, 0, 'M', 0x70)\nimg := SAVESCREEN(0, 0, 0, 0)\nRESTSCREEN(24, 79, 24, 79, img)");
    EXPECT_EQ(*mono.interp.variable("IMG"), str("M\x70"));
    EXPECT_EQ(mono.m.ch(24, 79, Segment::B000), 'M');
    EXPECT_EQ(mono.m.ch(24, 79, Segment::B800), ' ');
    const std::vector<std::string> log{"result 1 SETMODE NIL", "enter PRNT 2:1", "result 2 PRNT 7",
                                       "result 3 SAVESCREEN Mp", "result 4 RESTSCREEN NIL"};
    EXPECT_EQ(mono.seen.log, log);
}

TEST(ScriptBuiltins, ClsSetModeAndCurDir) {
    Session s;
    // Puts a character directly into the segment that is not in use yet, so that the blank found
    // there later shows that SETMODE cleared it.
    s.m.pc.videoMemory(Segment::B000)[0] = 'x';
    // PRNT of an empty string stores no cell but still asks for the mode and returns it, which is
    // how `m` becomes 7. CLS must bring the 0x1F of the first call back to 0x07.
    s.run("PRNT(0, 0, 'y', 0x1F)\nCLS()\nSETMODE(0x07)\nm := PRNT(0, 0, '', 0)\nd := CURDIR()");
    EXPECT_EQ(s.m.ch(0, 0, Segment::B000), ' ');
    EXPECT_EQ(s.m.attr(0, 0, Segment::B800), 0x07);
    EXPECT_EQ(s.m.pc.mode(), 7);
    EXPECT_EQ(*s.interp.variable("m"), num(7));
    EXPECT_EQ(*s.interp.variable("d"), str("/"));
    // Builtins leave no trace: only the routines' own stores and BIOS queries are there.
    const std::vector<Event> expected{test::vidmode(), test::cell(0, 'y', 0x1F), test::vidmode()};
    EXPECT_EQ(s.m.trace.events(), expected);
}

struct TextCase {
    Value value;
    const char* text;
};

TEST(ScriptText, ValuesAsAPersonReadsThem) {
    // Strings are shown unquoted, inside arrays as well, and their bytes as code page 437
    // characters: a zero byte as a blank, 1 as ☺, 0xFF as a no-break space. A whole double loses
    // its point, and 1/3 is cut to 16 digits. The string row gives its length because it contains
    // a zero byte.
    const TextCase cases[] = {
        {Value(), "NIL"},
        {num(-31), "-31"},
        {num(2.9), "2.9"},
        {num(5.0), "5"},
        {num(0.1), "0.1"},
        {num(1e10), "1e+10"},
        {num(1.0 / 3), "0.3333333333333333"},
        {Value::logical(true), ".T."},
        {Value::logical(false), ".F."},
        {str(std::string("\xDA\xC4\xBF\x00\x01\xFF", 6)), "┌─┐ ☺\u00A0"},
        {Value::date(2026, 1, 5), "2026-01-05"},
        {Value::array({}), "{}"},
        {Value::array({num(1), str("ab"), Value::array({Value()})}), "{1, ab, {NIL}}"},
        {Value::block(), "{||}"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(valueText(c.value), c.text);
}

TEST(ScriptObserver, ResultsForOutermostCallsOnly) {
    Session s;
    s.run("PRNT(0, 0, 'a', 7)\n"
          "? ATT(0, 0, 0, 0, 0x1F)\n"
          "x := CHR(66)\n"
          "? x\n"
          "y := {PRNT(0, 1, x, 7)}\n"
          "PRNT(0, 2, CHR(67), 7)\n"
          "BXX(1, 1, 3, 3, 0x1F, 0, 0, '')\n");
    const std::vector<std::string> expected{
        "enter PRNT 1:1", "result 1 PRNT 3",  "enter ATT 2:3",  "result 2 ATT 3", "print 2 3",
        "result 3 CHR B", "print 4 B",        "enter PRNT 5:7", "enter PRNT 6:1", "result 6 PRNT 3",
        "enter BXX 7:1",  "result 7 BXX 3",
    };
    EXPECT_EQ(s.seen.log, expected);
}

TEST(ScriptObserver, RoutineEntryComesAfterItsArgumentsAndBeforeItsEffects) {
    struct TracingObserver final : Observer {
        // Points to the machine's own recorder, so calls and effects land in one list and their
        // order can be compared. It has no initial value and must be set before the interpreter
        // runs.
        TraceRecorder* trace;
        void routineEntered(std::string_view name, SourcePos at) override { trace->call(std::string(name), at.line); }
    };
    test::Machine m;
    TracingObserver o;
    o.trace = &m.trace;
    Interpreter interp(m.pc, &o);
    interp.run(parse("\nPRNT(0, 0, CHR(65), ATT(0, 5, 0, 5, 0x70))"));
    const Event callAtt{.op = Event::Op::Call, .n = 2, .text = "ATT"};
    const Event callPrnt{.op = Event::Op::Call, .n = 2, .text = "PRNT"};
    // ATT is an argument, so its entry, mode query and store all come before PRNT is entered. Its
    // result, 3, is then the attribute that PRNT stores with the A.
    const std::vector<Event> expected{callAtt, test::vidmode(), test::attrOnly(5, 0x70), callPrnt, test::vidmode(),
                                      test::cell(0, 'A', 3)};
    EXPECT_EQ(m.trace.events(), expected);
}

TEST(ScriptObserver, RoutineReturnedWithTheArgumentsItWasHanded) {
    struct Returns final : Observer {
        std::vector<std::string> log;
        // Turns the arguments into text at once instead of keeping the span. Each is followed by a
        // comma, so two arguments read "(a,b,)" and none reads "()". A variable passed by
        // reference gets an @ in front of its value, not its name.
        void routineReturned(std::string_view name, SourcePos at, std::span<const Argument> args,
                             const Value& result) override {
            std::string line = std::string(name) + " " + std::to_string(at.line) + ":" + std::to_string(at.column) + " (";
            for (const Argument& a : args) {
                if (a.byReference) line += '@';
                line += valueText(*a.value);
                line += ',';
            }
            log.push_back(line + ") = " + valueText(result));
        }
        void printed(const Statement&, const Value& v) override { log.push_back("printed " + valueText(v)); }
        // Answers whether the observer wants the arguments. With false the interpreter still calls
        // routineReturned for each routine, but with an empty span.
        bool seesArguments() const override { return sees; }
        bool sees = true;
    };
    // An observer that does not see the arguments is told of the same calls and results, with none.
    {
        test::Machine m;
        Returns blind;
        blind.sees = false;
        Interpreter interp(m.pc, &blind);
        interp.run(parse("s := 'ab'\nPRNT(0, 0, @s, ATT(0, 0, 0, 1, 0x70))\n? TAKEOUT('a,b', ',', 2)"));
        EXPECT_EQ(blind.log, (std::vector<std::string>{"ATT 2:16 () = 3", "PRNT 2:1 () = 3", "TAKEOUT 3:3 () = b", "printed b"}));
    }
    test::Machine m;
    Returns o;
    Interpreter interp(m.pc, &o);
    interp.run(parse("s := 'ab'\n"
                     "? ALENG({1, , 'x', {2}})\n"
                     "PRNT(0, 0, @s, ATT(0, 0, 0, 1, 0x70))\n"
                     "? TAKEOUT('a,b', ',', 2) // builtins are not routines: CHR(1)"));
    ASSERT_EQ(o.log.size(), 6u);
    // The result shown is the one the statement goes on with.
    EXPECT_EQ(o.log[0].substr(0, 30), "ALENG 2:3 ({1, NIL, x, {2}},) ");
    // The first 32 characters of the ALENG line are the call and "= ", and "printed " is 8 long,
    // so this compares the two results without fixing what ALENG returns here.
    EXPECT_EQ(o.log[0].substr(32), o.log[1].substr(8)) << o.log[0] << " / " << o.log[1];
    // The inner call returns first. Arguments are shown by value, so 0x70 reads 112, and the 3 it
    // returns appears as the last argument of PRNT on the next line.
    EXPECT_EQ(o.log[2], "ATT 3:16 (0,0,0,1,112,) = 3");
    EXPECT_EQ(o.log[3], "PRNT 3:1 (0,0,@ab,3,) = 3");
    EXPECT_EQ(o.log[4], "TAKEOUT 4:3 (a,b,,,2,) = b");
    EXPECT_EQ(o.log[5], "printed b");
}

TEST(ScriptObserver, ARefusalOfTheObserverStopsTheRunAtThatCall) {
    // An observer that cannot take a call (as a writer of calls for another machine) refuses it
    // as the runtime refuses what it cannot do.
    struct Refuses final : Observer {
        std::string refuse;
        void routineReturned(std::string_view name, SourcePos, std::span<const Argument>, const Value&) override {
            // Thrown after the routine has run, as this hook gets its result. The interpreter
            // catches it and rethrows a ScriptError that adds the file, the position of the call
            // and the routine's name.
            if (name == refuse) throw RuntimeError("cannot take this call");
        }
    };
    test::Machine m;
    Refuses o;
    o.refuse = "ATT";
    Interpreter interp(m.pc, &o);
    try {
        interp.run(parse("PRNT(0, 0, 'a', 7)\nPRNT(0, 1, 'b', ATT(0, 0, 0, 0, 0x70))\nPRNT(0, 2, 'c', 7)", named("t.bk")));
        // Reached only when nothing was thrown; without it a run to the end would skip the check
        // of the message.
        ADD_FAILURE() << "ran to the end";
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), "t.bk:2:17: ATT: cannot take this call");
    }
    // ATT itself ran; nothing after it did.
    EXPECT_EQ(m.attr(0, 0), 0x70);
    // The PRNT whose argument was refused never ran, so column 1 is blank, and so is column 2,
    // which belongs to the statement after it.
    EXPECT_EQ(m.row(0, 0, 2), "a  ");
}

TEST(ScriptObserver, EachStatementStartsBeforeItsEffects) {
    struct Starts final : Observer {
        std::vector<std::string> log;
        void statementStarted(const Statement& s) override { log.push_back("start " + std::to_string(s.pos.line)); }
        void printed(const Statement& s, const Value&) override { log.push_back("print " + std::to_string(s.pos.line)); }
    };
    test::Machine m;
    Starts o;
    Interpreter interp(m.pc, &o);
    EXPECT_THROW(interp.run(parse("x := 1\n\n? x\n? CHR(300)\n? 2")), ScriptError);
    EXPECT_EQ(o.log, (std::vector<std::string>{"start 1", "start 3", "print 3", "start 4"}));
}

TEST(ScriptWaits, SleepAndInkeyWaitOnTheirWaitsInOrderAmongTheRoutines) {
    // Hears the waits among the routines' effects, and hands out keys from a queue.
    struct Clock final : Observer, script::Waits {
        std::vector<int> keys;
        std::vector<std::string> log;
        void routineEntered(std::string_view name, SourcePos) override { log.push_back(std::string(name)); }
        void sleep(uint64_t ms) override { log.push_back("slept " + std::to_string(ms)); }
        int key() override {
            log.push_back("key");
            // An empty queue gives 0, the value INKEY passes on when there is no key. The request
            // is logged before this, so it counts either way.
            if (keys.empty()) return 0;
            const int k = keys.front();
            keys.erase(keys.begin());
            return k;
        }
    };
    test::Machine m;
    Clock o;
    o.keys = {13, 'a'};
    // The same object is passed twice, first as the observer and then as the waits.
    Interpreter interp(m.pc, &o, &o);
    // SLEEP takes 0.0 as a whole number and 3600000 as its upper limit. The first INKEY takes 13;
    // the second takes 97 as an argument of CHR, so its "key" comes before the PRNT entry it
    // serves. The third finds the queue empty.
    interp.run(parse("PRNT(0, 0, 'a', 7)\n"
                     "s := SLEEP(250)\n"
                     "SLEEP(0.0)\n"
                     "sleep(3600000)\n"
                     "k1 := INKEY()\n"
                     "PRNT(0, 1, CHR(INKEY()), 7)\n"
                     "k3 := inkey()"));
    EXPECT_EQ(o.log, (std::vector<std::string>{"PRNT", "slept 250", "slept 0", "slept 3600000", "key", "key", "PRNT",
                                               "key"}));
    // SLEEP may stand in an assignment, and its value is NIL.
    EXPECT_EQ(*interp.variable("s"), Value());
    EXPECT_EQ(*interp.variable("k1"), num(13));
    EXPECT_EQ(m.row(0, 0, 1), "aa");
    // No key will come: 0.
    EXPECT_EQ(*interp.variable("k3"), num(0));

    // Without waits SLEEP returns at once and INKEY gives 0; neither touches the machine.
    test::Machine bare;
    Interpreter alone(bare.pc);
    alone.run(parse("SLEEP(3600000)\nk := INKEY()"));
    EXPECT_EQ(*alone.variable("k"), num(0));
    EXPECT_TRUE(bare.trace.events().empty());
}

TEST(ScriptInterpreter, OneStatementAtATimeKeepsVariables) {
    test::Machine m;
    Seen seen;
    Interpreter interp(m.pc, &seen);
    ParseOptions first;
    first.file = "<repl>";
    interp.run(parse("greeting := 'Hello'", first));

    ParseOptions next;
    next.file = "<repl>";
    // The text handed to parse has one line, but positions count from here, so the statement
    // reports 2:1.
    next.firstLine = 2;
    // The parser knows only the variables it is told of. Without this, `greeting` would be refused
    // as unassigned although the interpreter holds it.
    next.assigned = interp.variableNames();
    const Program p = parse("PRNT(0, 0, greeting, 0x1F)", next);
    ASSERT_EQ(p.statements.size(), 1u);
    EXPECT_EQ(p.statements[0].pos, (SourcePos{2, 1}));
    // execute returns the value of the statement's expression. It takes the file name separately,
    // and p must stay alive while its statement runs.
    EXPECT_EQ(interp.execute(p.statements[0], p.file), num(3));
    EXPECT_EQ(m.row(0, 0, 4), "Hello");

    // Without the interpreter's variables the same line does not check.
    ParseOptions fresh;
    fresh.file = "<repl>";
    fresh.firstLine = 7;
    try {
        parse("? greeting", fresh);
        ADD_FAILURE() << "parsed";
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), "<repl>:7:3: variable 'greeting' is used before it is assigned");
    }

    interp.setVariable("n", num(4));
    // Taken again because the earlier list was filled before N existed; parsing `CHR(n)` with that
    // one would be refused.
    next.assigned = interp.variableNames();
    EXPECT_EQ(interp.execute(parse("? CHR(n)", next).statements[0], "<repl>"), str("\x04"));
}

}  // namespace
}  // namespace script
}  // namespace boxkit
