// Reads a script a line at a time: the lexer turns a line into tokens, the parser turns the
// tokens into one statement and checks its names as it goes, so that the first error in the
// script is the one reported and nothing runs before the whole script is known to be sound.
#include <array>
#include <charconv>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include "render/cp437.hpp"
#include "script/builtins.hpp"
#include "script/script.hpp"

namespace boxkit::script {

// The base class is built before the members, so file and message are still whole when the text of
// what() is joined; only then are they moved. The text reads like "name:3:7: message", line before
// column.
ScriptError::ScriptError(std::string file, SourcePos pos, std::string message)
    : std::runtime_error(file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": " + message),
      file_(std::move(file)),
      pos_(pos),
      message_(std::move(message)) {}

std::string upperName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

namespace {

// Bounds the recursion of expression(), call() and list(), so a deeply nested line ends in an
// error and not in stack overflow. Brackets may open at depths 0 to 199; the 201st inside one
// another fails.
constexpr size_t maxNesting = 200;
constexpr size_t maxListItems = 32767;

// One UTF-8 sequence at s[i]: its code point and length; length 0 when the bytes are not UTF-8.
struct Decoded {
    char32_t cp = 0;
    size_t len = 0;
};

// i must be inside s, since the first byte is read without a check.
Decoded decodeUtf8(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = b(i);
    if (lead < 0x80) return {lead, 1};
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this many bytes; it lets the last test refuse
        // overlong forms such as C0 80, which would decode to 0.
        len = 2, cp = lead & 0x1Fu, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0Fu, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07u, min = 0x10000;
    } else {
        return {};
    }
    if (i + len > s.size()) return {};
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {};
        // Each further byte adds six bits: E2 82 AC goes from 2 to 82h to 20ACh.
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    // Overlong forms, numbers past the last code point and the surrogates D800h to DFFFh are not
    // valid UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, len};
}

// Code points to code page 437 bytes: the glyph table read backwards. Byte 00h shows the same
// blank as 20h; a space is stored as 20h.
class Cp437Bytes {
public:
    // Byte b stands at entry b - 1; 00h is left out so that the search finds a blank as 20h. Lower
    // bytes come first, so they win where two share a glyph.
    Cp437Bytes() {
        for (int b = 1; b < 256; ++b) {
            const std::string_view glyph = glyphOf(static_cast<uint8_t>(b));
            entries_[static_cast<size_t>(b - 1)] = {decodeUtf8(glyph, 0).cp, static_cast<uint8_t>(b)};
        }
    }
    // The byte of code point cp; false when code page 437 cannot show it.
    bool find(char32_t cp, uint8_t& out) const {
        for (const Entry& e : entries_)
            if (e.cp == cp) {
                out = e.byte;
                return true;
            }
        return false;
    }

private:
    struct Entry {
        char32_t cp;
        uint8_t byte;
    };
    std::array<Entry, 255> entries_{};
};

const Cp437Bytes& cp437Bytes() {
    static const Cp437Bytes table;
    return table;
}

std::string codePointName(char32_t cp) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Four digits up to U+FFFF and six above, so 1F600h is named U+01F600.
    for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) hex += digits[(cp >> shift) & 0xF];
    return "U+" + hex;
}

struct Token {
    enum class Kind : uint8_t { Name, Number, String, True, False, LParen, RParen, LBrace, RBrace, Comma, At, Question, Assign, End };
    Kind kind = Kind::End;
    SourcePos pos;
    std::string text;  // as written
    Value value;       // Number, String
};

std::string describe(const Token& t) {
    switch (t.kind) {
        case Token::Kind::End: return "the end of the line";
        case Token::Kind::Name: return "'" + t.text + "'";
        case Token::Kind::Number: return "the number " + t.text;
        case Token::Kind::String: return "a string";
        default: return "'" + t.text + "'";
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }
// c must be a hex digit. Setting bit 20h turns a capital into its small letter, so 'B' gives 98 -
// 97 + 10 = 11.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Splits one line into tokens, tracking two positions: i_ counts bytes into the line, col_ counts
// characters from 1 for error messages. The text and the file name are not copied, so both must
// outlive the lexer.
class LineLexer {
public:
    LineLexer(std::string_view text, uint32_t line, const std::string& file) : s_(text), line_(line), file_(file) {}

    std::vector<Token> tokens() {
        std::vector<Token> out;
        SourcePos end = here();  // just after the last token
        while (true) {
            skipBlanks();
            // "//" and "&&" start a comment wherever a token could start; inside quotes string()
            // reads them as text.
            if (i_ >= s_.size() || startsWith("//") || startsWith("&&")) break;
            out.push_back(next());
            end = here();
        }
        Token last;
        // Places "the end of the line" right after the last token, not behind trailing blanks or a
        // comment.
        last.pos = end;
        out.push_back(std::move(last));
        return out;
    }

private:
    SourcePos here() const { return {line_, col_}; }
    [[noreturn]] void fail(SourcePos pos, std::string message) const { throw ScriptError(file_, pos, std::move(message)); }
    bool startsWith(std::string_view p) const { return s_.substr(i_, p.size()) == p; }
    // Gives 0 past the end, so looking ahead needs no length test; a real zero byte in the line
    // looks the same.
    char at(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
    // Moves over n bytes of ASCII.
    void skip(size_t n) {
        i_ += n;
        col_ += static_cast<uint32_t>(n);
    }
    void skipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) skip(1);
    }

    Token make(Token::Kind kind, size_t len) {
        Token t;
        t.kind = kind;
        t.pos = here();
        t.text = std::string(s_.substr(i_, len));
        skip(len);
        return t;
    }

    // Needs i_ to stand on a character that is not a blank, as tokens() ensures. The tests below
    // go from fixed signs to numbers, logical literals and names, and what fits none is an error.
    Token next() {
        const char c = s_[i_];
        switch (c) {
            case '(': return make(Token::Kind::LParen, 1);
            case ')': return make(Token::Kind::RParen, 1);
            case '{': return make(Token::Kind::LBrace, 1);
            case '}': return make(Token::Kind::RBrace, 1);
            case ',': return make(Token::Kind::Comma, 1);
            case '@': return make(Token::Kind::At, 1);
            case '?': return make(Token::Kind::Question, 1);
            case '"':
            case '\'': return string();
            default: break;
        }
        if (c == ':' && at(i_ + 1) == '=') return make(Token::Kind::Assign, 2);
        // A point starts a number only when a digit follows, which leaves .T. and .F. to the test
        // below.
        if (isDigit(c) || (c == '.' && isDigit(at(i_ + 1)))) return number();
        // There is no minus operator: the sign belongs to the literal, so "- 5" with a blank is an
        // error.
        if (c == '-') {
            if (isDigit(at(i_ + 1)) || (at(i_ + 1) == '.' && isDigit(at(i_ + 2)))) return number();
            fail(here(), "'-' must stand right before a number");
        }
        if (c == '.' && (at(i_ + 2) == '.')) {
            const char l = static_cast<char>(at(i_ + 1) | 0x20);
            if (l == 't') return make(Token::Kind::True, 3);
            if (l == 'f') return make(Token::Kind::False, 3);
        }
        if (isNameStart(c)) {
            size_t n = 1;
            while (isNameChar(at(i_ + n))) ++n;
            return make(Token::Kind::Name, n);
        }
        const Decoded d = decodeUtf8(s_, i_);
        if (d.len == 0) fail(here(), "invalid UTF-8");
        if (d.cp < 0x20 || d.cp == 0x7F) fail(here(), "unexpected character " + codePointName(d.cp));
        fail(here(), "unexpected character '" + std::string(s_.substr(i_, d.len)) + "'");
    }

    // A number, with the '-' that belongs to it.
    Token number() {
        const SourcePos start = here();
        const size_t begin = i_;
        const bool negative = s_[i_] == '-';
        size_t k = negative ? i_ + 1 : i_;
        Value value;
        if (s_[k] == '0' && (at(k + 1) == 'x' || at(k + 1) == 'X')) {
            const size_t digits = k + 2;
            k = digits;
            while (isHexDigit(at(k))) ++k;
            if (k == digits) fail(start, "malformed number: '0x' needs hex digits");
            value = integer(s_.substr(digits, k - digits), 16, negative, start);
        } else {
            // The digits are handed on without the sign, which integer() and decimal() apply at
            // the end.
            const size_t digits = k;
            bool isDouble = false;
            while (isDigit(at(k))) ++k;
            if (at(k) == '.') {
                // A point or an exponent makes a double whatever the value, so 5. and 1e3 are
                // doubles while 5 is an integer.
                isDouble = true;
                ++k;
                while (isDigit(at(k))) ++k;
            }
            if (at(k) == 'e' || at(k) == 'E') {
                isDouble = true;
                ++k;
                if (at(k) == '+' || at(k) == '-') ++k;
                if (!isDigit(at(k))) fail(start, "malformed number: the exponent needs digits");
                while (isDigit(at(k))) ++k;
            }
            const std::string_view text = s_.substr(digits, k - digits);
            value = isDouble ? decimal(text, negative, start) : integer(text, 10, negative, start);
        }
        // A number may not run into a name or another point: 12ab is reported as '12a' and 1.2.3
        // as '1.2.'.
        if (isNameChar(at(k)) || at(k) == '.') fail(start, "malformed number '" + std::string(s_.substr(begin, k + 1 - begin)) + "'");
        Token t;
        t.kind = Token::Kind::Number;
        t.pos = start;
        t.text = std::string(s_.substr(begin, k - begin));
        t.value = value;
        skip(k - begin);
        return t;
    }

    // Digits of an integer literal: a 32-bit integer when it fits, else a double.
    Value integer(std::string_view digits, int base, bool negative, SourcePos pos) const {
        uint64_t v = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        // The limit is one higher for a negative number, so -2147483648 is an integer while
        // 2147483648 becomes a double. Negating in 64 bits keeps the lowest value from
        // overflowing.
        if (r.ec == std::errc() && v <= (negative ? uint64_t{0x80000000} : uint64_t{0x7FFFFFFF}))
            return Value::number(static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v)));
        // Reached for values past 32 bits, including those too large for v; v is not used again,
        // as the digits are read afresh as a double.
        if (base == 10) return decimal(digits, negative, pos);
        double d = 0;
        // The hex format expects no 0x prefix, which the caller has cut off. 0xFFFFFFFF becomes
        // the double 4294967295, not -1.
        const auto h = std::from_chars(digits.data(), digits.data() + digits.size(), d, std::chars_format::hex);
        if (h.ec != std::errc()) fail(pos, "number too large for a double");
        return Value::number(negative ? -d : d);
    }

    // A decimal literal read as the nearest double; one that rounds to zero reads as zero.
    Value decimal(std::string_view text, bool negative, SourcePos pos) const {
        double d = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
        // from_chars reports this both for a number too large and for one too small, and leaves d
        // unchanged, so the digits themselves must tell which it was.
        if (r.ec == std::errc::result_out_of_range) {
            if (tooLarge(text)) fail(pos, "number too large for a double");
            d = 0;
        } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
            fail(pos, "malformed number");
        }
        return Value::number(negative ? -d : d);
    }

    // Whether a decimal literal out of a double's range is so by being large (not by being tiny).
    static bool tooLarge(std::string_view text) {
        int64_t order = 0;  // the power of ten of the first significant digit
        bool seenPoint = false, seenDigit = false;
        int64_t intDigits = 0, leadingFractionZeros = 0;
        size_t k = 0;
        for (; k < text.size() && (isDigit(text[k]) || text[k] == '.'); ++k) {
            if (text[k] == '.') {
                seenPoint = true;
            } else if (!seenDigit && text[k] == '0') {
                if (seenPoint) ++leadingFractionZeros;
            } else {
                if (!seenPoint) ++intDigits;
                seenDigit = true;
            }
        }
        // 123.4 has order 2, and 0.00012, with three zeros after the point, has order -4.
        order = intDigits > 0 ? intDigits - 1 : -leadingFractionZeros - 1;
        int64_t exponent = 0;
        if (k < text.size()) {
            ++k;
            bool negativeExp = false;
            if (text[k] == '+' || text[k] == '-') negativeExp = text[k++] == '-';
            // Stops once the exponent reaches 100000000, so a long run of digits cannot overflow
            // it.
            for (; k < text.size() && exponent < 100000000; ++k) exponent = exponent * 10 + (text[k] - '0');
            if (negativeExp) exponent = -exponent;
        }
        // The literal is already known to be out of range, so the sign of its power of ten is
        // enough: 1e400 gives 400, 1e-400 gives -400.
        return order + exponent > 0;
    }

    // Turns quoted text into code page 437 bytes, one for each character or escape, while the
    // token's text keeps the source form.
    Token string() {
        const SourcePos start = here();
        const size_t begin = i_;
        const char quote = s_[i_];
        skip(1);
        std::string bytes;
        while (true) {
            if (i_ >= s_.size()) fail(start, "unterminated string");
            const char c = s_[i_];
            // Only the quote that opened the string closes it, so the other kind needs no
            // backslash inside.
            if (c == quote) {
                skip(1);
                break;
            }
            if (c == '\\') {
                const SourcePos escape = here();
                const char e = at(i_ + 1);
                size_t len = 2;
                switch (e) {
                    case '\\': bytes += '\\'; break;
                    case '"': bytes += '"'; break;
                    case '\'': bytes += '\''; break;
                    case 'n': bytes += '\n'; break;
                    case 'r': bytes += '\r'; break;
                    case 't': bytes += '\t'; break;
                    case '0': bytes += '\0'; break;
                    case 'x':
                        if (!isHexDigit(at(i_ + 2)) || !isHexDigit(at(i_ + 3))) fail(escape, "'\\x' needs two hex digits");
                        // The byte is taken as it is, without the code page, so \x can give each
                        // value from 00h to FFh.
                        bytes += static_cast<char>(hexValue(at(i_ + 2)) * 16 + hexValue(at(i_ + 3)));
                        len = 4;
                        break;
                    case '\0':
                        // at() gives 0 both for a backslash at the end of the line and for a real
                        // zero byte; only the index tells them apart.
                        if (i_ + 1 >= s_.size()) fail(start, "unterminated string");
                        [[fallthrough]];
                    default: {
                        const Decoded d = decodeUtf8(s_, i_ + 1);
                        fail(escape, "unknown escape '\\" + std::string(s_.substr(i_ + 1, d.len == 0 ? 1 : d.len)) + "'");
                    }
                }
                skip(len);
                continue;
            }
            const Decoded d = decodeUtf8(s_, i_);
            if (d.len == 0) fail(here(), "invalid UTF-8");
            uint8_t byte = 0;
            if (!cp437Bytes().find(d.cp, byte))
                fail(here(), "character " + codePointName(d.cp) + " has no code page 437 byte");
            bytes += static_cast<char>(byte);
            // A character may take several bytes but counts as one column.
            i_ += d.len;
            ++col_;
        }
        if (bytes.size() > maxStringBytes)
            fail(start, "string of " + std::to_string(bytes.size()) + " bytes is longer than 65535");
        Token t;
        t.kind = Token::Kind::String;
        t.pos = start;
        t.text = std::string(s_.substr(begin, i_ - begin));
        t.value = Value::string(bytes);
        return t;
    }

    std::string_view s_;
    size_t i_ = 0;
    uint32_t col_ = 1;
    uint32_t line_;
    const std::string& file_;
};

// Parses one line's tokens by recursive descent, looking one token past the current one to tell
// calls, assignments and variables apart. The tokens must end with End, which peek() and advance()
// never pass. assigned_ belongs to the caller and carries the names assigned so far from line to
// line.
class LineParser {
public:
    LineParser(std::vector<Token> tokens, const std::string& file, std::set<std::string, std::less<>>& assigned)
        : t_(std::move(tokens)), file_(file), assigned_(assigned) {}

    // The line's statement; false for a line without one.
    bool statement(Statement& out) {
        const Token& first = peek();
        if (first.kind == Token::Kind::End) return false;
        out.pos = first.pos;
        if (first.kind == Token::Kind::Question) {
            advance();
            if (peek().kind == Token::Kind::End) fail(peek().pos, "expected an expression after '?'");
            out.kind = Statement::Kind::Print;
            // false refuses '@' here, since it is allowed only directly in a call's brackets.
            out.expr = expression(false, 0);
        } else if (first.kind == Token::Kind::Name && peek(1).kind == Token::Kind::LParen) {
            out.kind = Statement::Kind::Call;
            out.expr = call(0);
        } else if (first.kind == Token::Kind::Name && peek(1).kind == Token::Kind::Assign) {
            const Token name = advance();
            const std::string key = upperName(name.text);
            // expression() reads the name NIL as the empty value, so a variable of that name could
            // never be read back.
            if (key == "NIL") fail(name.pos, "cannot assign to NIL");
            advance();
            if (peek().kind == Token::Kind::End) fail(peek().pos, "expected an expression after ':='");
            out.kind = Statement::Kind::Assign;
            out.target = key;
            out.expr = expression(false, 0);
            endOfLine();
            // The name is added only after the right side has been read, so x := x fails while x
            // is new.
            assigned_.insert(key);
            return true;
        } else if (first.kind == Token::Kind::Name) {
            fail(peek(1).pos, "expected '(' or ':=' after '" + first.text + "', found " + describe(peek(1)));
        } else {
            fail(first.pos, "expected a statement (a call, '?' or an assignment), found " + describe(first));
        }
        endOfLine();
        return true;
    }

private:
    // Clamped to the last token, so looking past the end gives End again.
    const Token& peek(size_t ahead = 0) const { return t_[std::min(k_ + ahead, t_.size() - 1)]; }
    const Token& advance() { return t_[k_ < t_.size() - 1 ? k_++ : k_]; }
    [[noreturn]] void fail(SourcePos pos, std::string message) const { throw ScriptError(file_, pos, std::move(message)); }

    void endOfLine() const {
        if (peek().kind != Token::Kind::End) fail(peek().pos, "expected the end of the line, found " + describe(peek()));
    }

    // argument tells whether the expression stands directly in a call's brackets; depth counts the
    // brackets around it.
    Expr expression(bool argument, size_t depth) {
        const Token& t = peek();
        Expr e;
        e.pos = t.pos;
        switch (t.kind) {
            case Token::Kind::Number:
            case Token::Kind::String:
                e.literal = advance().value;
                return e;
            case Token::Kind::True:
            case Token::Kind::False:
                e.literal = Value::logical(advance().kind == Token::Kind::True);
                return e;
            case Token::Kind::LBrace:
                e.kind = Expr::Kind::Array;
                e.children = list(Token::Kind::RBrace, false, depth);
                return e;
            case Token::Kind::Name:
                // Tested before NIL and variables, so a name with a bracket after it is looked up
                // as a callable.
                if (peek(1).kind == Token::Kind::LParen) return call(depth);
                if (upperName(t.text) == "NIL") {
                    advance();
                    // An Expr left at its defaults stands for NIL, as for an empty position in
                    // list().
                    return e;
                }
                return variable();
            case Token::Kind::At: {
                if (!argument) fail(t.pos, "'@' passes a variable by reference, and only as an argument of a call");
                advance();
                const Token& v = peek();
                if (v.kind != Token::Kind::Name || upperName(v.text) == "NIL" || peek(1).kind == Token::Kind::LParen)
                    fail(v.pos, "'@' must be followed by a variable, found " + describe(v));
                e = variable();
                e.pos = t.pos;
                e.byReference = true;
                return e;
            }
            default:
                fail(t.pos, "expected an expression, found " + describe(t));
        }
    }

    Expr variable() {
        const Token& name = advance();
        Expr e;
        e.kind = Expr::Kind::Variable;
        e.pos = name.pos;
        e.name = upperName(name.text);
        // A name counts as assigned once its assignment has been parsed, or from the start when
        // listed in ParseOptions.
        if (assigned_.find(e.name) == assigned_.end())
            fail(name.pos, "variable '" + name.text + "' is used before it is assigned");
        return e;
    }

    Expr call(size_t depth) {
        const Token& name = advance();
        Expr e;
        e.kind = Expr::Kind::Call;
        e.pos = name.pos;
        e.name = upperName(name.text);
        // A routine is looked up first and so hides a builtin of the same name.
        e.routine = findRoutine(name.text);
        if (!e.routine) {
            e.builtin = findBuiltin(name.text);
            if (!e.builtin) fail(name.pos, "unknown routine or builtin '" + name.text + "'");
        }
        e.children = list(Token::Kind::RParen, true, depth);
        // Empty positions count, so f(,) has two arguments. The test follows the parsing of the
        // arguments, so an error inside them is reported first; routines get no count check here.
        if (e.builtin && e.children.size() != e.builtin->arity)
            fail(name.pos, e.name + " takes " + std::to_string(e.builtin->arity) +
                               (e.builtin->arity == 1 ? " argument" : " arguments") + ", not " +
                               std::to_string(e.children.size()));
        return e;
    }

    // The positions between an opening bracket (the next token) and its closing one; an empty
    // position is NIL and counts.
    std::vector<Expr> list(Token::Kind closing, bool arguments, size_t depth) {
        const Token& open = advance();
        if (depth >= maxNesting) fail(open.pos, "nested too deeply");
        const char* closer = closing == Token::Kind::RParen ? "')'" : "'}'";
        std::vector<Expr> items;
        // () and {} hold nothing, unlike (,), which holds two empty positions.
        if (peek().kind == closing) {
            advance();
            return items;
        }
        while (true) {
            if (peek().kind == Token::Kind::Comma || peek().kind == closing) {
                Expr nil;
                nil.pos = peek().pos;
                items.push_back(std::move(nil));
            } else {
                // f(@x) is accepted but f({@x}) is not, since the array's own list passes false.
                items.push_back(expression(arguments, depth + 1));
            }
            // Tested after adding, so 32767 items pass and the next one fails.
            if (items.size() > maxListItems)
                fail(open.pos, std::string("more than 32767 ") + (arguments ? "arguments" : "elements"));
            if (peek().kind == Token::Kind::Comma) {
                advance();
                continue;
            }
            if (peek().kind == closing) {
                advance();
                return items;
            }
            fail(peek().pos, std::string("expected ',' or ") + closer + ", found " + describe(peek()));
        }
    }

    std::vector<Token> t_;
    size_t k_ = 0;
    const std::string& file_;
    std::set<std::string, std::less<>>& assigned_;
};

}  // namespace

// Cuts the source into lines and gives each its own lexer and parser, collecting the statements in
// order. The first error leaves as a ScriptError, so the caller gets no partial Program.
Program parse(std::string_view source, const ParseOptions& options) {
    Program program;
    program.file = options.file;
    std::set<std::string, std::less<>> assigned;
    for (const std::string& name : options.assigned) assigned.insert(upperName(name));
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);  // a byte order mark
    uint32_t line = options.firstLine;
    size_t from = 0;
    // The end of the source closes the last line, and the break below leaves the loop there. After
    // a final newline, from equals the size and one empty line is read.
    while (from <= source.size()) {
        size_t to = source.find('\n', from);
        if (to == std::string_view::npos) to = source.size();
        std::string_view text = source.substr(from, to - from);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        const size_t first = text.find_first_not_of(" \t");
        // A '*' makes a comment only as the first sign of a line; elsewhere the lexer refuses it
        // outside a string or comment.
        if (first != std::string_view::npos && text[first] != '*') {
            // The tokens own their text, so they may outlive the temporary lexer.
            LineParser parser(LineLexer(text, line, program.file).tokens(), program.file, assigned);
            Statement s;
            if (parser.statement(s)) program.statements.push_back(std::move(s));
        }
        if (to == source.size()) break;
        from = to + 1;
        ++line;
    }
    return program;
}

}  // namespace boxkit::script
