// Reads a script a line at a time: the lexer hands the parser one token at a time, and the
// parser turns the tokens into one statement's compiled code, checking names and limits as it
// goes, so that the first error in the script is the one reported, nothing is built past it, and
// nothing runs before the whole script is known to be sound.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>

#include <boxkit/pc/ascii.hpp>
#include <boxkit/pc/cp437.hpp>
#include <boxkit/runtime/numtext.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/code.hpp>
#include <boxkit/script/script.hpp>
#include <boxkit/runtime/shown.hpp>

namespace boxkit::script {

ScriptError::ScriptError(std::string file, SourcePos pos, std::string message)
    : std::runtime_error(file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": " + message),
      file_(std::move(file)),
      pos_(pos),
      message_(std::move(message)) {}

std::string_view Statement::target() const noexcept {
    if (kind != Kind::Assign || code_ == nullptr) return {};
    return code_->names[code_->words[begin_]];
}

namespace {

constexpr size_t maxNesting = 200;
constexpr size_t maxListItems = 32767;
static_assert(maxListItems <= op::maxArgs && maxListItems <= op::maxIndex, "a word cannot count that many items");

// One UTF-8 sequence at s[i]: its code point and length; length 0 when the bytes are not UTF-8.
struct Decoded {
    char32_t cp = 0;
    size_t len = 0;
};

Decoded decodeUtf8(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = b(i);
    if (lead < 0x80) return {lead, 1};
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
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
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, len};
}

// Characters that show as nothing or as a plain blank: a message names them instead of showing
// them, so that `x := 1` with a no-break space is not "unexpected character ' '".
const char* invisibleName(char32_t cp) {
    switch (cp) {
        case 0xA0: return "NO-BREAK SPACE";
        case 0xAD: return "SOFT HYPHEN";
        case 0x1680: return "OGHAM SPACE MARK";
        case 0x200B: return "ZERO WIDTH SPACE";
        case 0x200C: return "ZERO WIDTH NON-JOINER";
        case 0x200D: return "ZERO WIDTH JOINER";
        case 0x200E: return "LEFT-TO-RIGHT MARK";
        case 0x200F: return "RIGHT-TO-LEFT MARK";
        case 0x2028: return "LINE SEPARATOR";
        case 0x2029: return "PARAGRAPH SEPARATOR";
        case 0x202F: return "NARROW NO-BREAK SPACE";
        case 0x205F: return "MEDIUM MATHEMATICAL SPACE";
        case 0x2060: return "WORD JOINER";
        case 0x3000: return "IDEOGRAPHIC SPACE";
        case 0xFEFF: return "ZERO WIDTH NO-BREAK SPACE";
        default: break;
    }
    if (cp >= 0x2000 && cp <= 0x200A) return "SPACE";  // en quad to hair space
    if ((cp >= 0x80 && cp < 0xA0) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2061 && cp <= 0x206F) ||
        (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0xE0000 && cp <= 0xE0FFF))
        return "";
    return nullptr;
}

std::string codePointName(char32_t cp) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) hex += digits[(cp >> shift) & 0xF];
    const char* name = invisibleName(cp);
    return "U+" + hex + (name != nullptr && *name != '\0' ? std::string(" ") + name : std::string());
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The raw payload of a view, for comparing and hashing constants whose parts are constants.
uint64_t payloadOf(const Arg& a) {
    switch (a.type) {
        case NUMERIC:
            if (a.flags & Arg::isDouble) {
                uint64_t bits = 0;
                std::memcpy(&bits, &a.d, sizeof bits);
                return bits;
            }
            return static_cast<uint32_t>(a.i);
        case LOGICAL: return static_cast<uint32_t>(a.i);
        case CHARACTER: return reinterpret_cast<uintptr_t>(a.bytes);
        case ARRAY: return reinterpret_cast<uintptr_t>(a.elems);
        default: return 0;
    }
}

// Equal views of constants: strings and arrays are stored once, so that one address is one value.
bool sameView(const Arg& a, const Arg& b) {
    return a.type == b.type && a.flags == b.flags && a.len == b.len && payloadOf(a) == payloadOf(b);
}

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t scalarHash(const Arg& a) { return mix(mix(a.type, a.flags), payloadOf(a)); }

// The constants of a program, each stored once.
class ConstantPool {
public:
    explicit ConstantPool(Code& code) : code_(code) {}

    // Whether another constant would not fit in a word of the code.
    bool full() const { return code_.constants.size() >= op::maxIndex; }

    uint32_t scalar(const Arg& a) {
        // Small integers are most of a script's numbers: their constants are kept at hand.
        const bool small = a.type == NUMERIC && a.flags == 0 && a.i >= 0 && a.i < static_cast<int32_t>(smallInts_.size());
        if (small && smallInts_[static_cast<size_t>(a.i)] != 0) return smallInts_[static_cast<size_t>(a.i)] - 1;
        const uint32_t index = find(scalarHash(a), [&](const Arg& c) { return sameView(c, a); }, [&] { return a; });
        if (small) smallInts_[static_cast<size_t>(a.i)] = index + 1;
        return index;
    }

    uint32_t string(std::string_view bytes) {
        uint64_t h = mix(CHARACTER, std::hash<std::string_view>()(bytes));
        return find(
            h,
            [&](const Arg& c) {
                return c.type == CHARACTER && c.len == bytes.size() && std::memcmp(c.bytes, bytes.data(), bytes.size()) == 0;
            },
            [&] {
                Arg a;
                a.type = CHARACTER;
                a.len = static_cast<uint16_t>(bytes.size());
                uint8_t* out = allocate(code_.byteChunks, bytes_, bytes.size() + 1);
                if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
                out[bytes.size()] = 0;
                a.bytes = out;
                return a;
            });
    }

    // An array of constants (or NIL), given their views.
    uint32_t array(const std::vector<Arg>& elems) {
        uint64_t h = mix(ARRAY, elems.size());
        for (const Arg& e : elems) h = mix(h, scalarHash(e) + e.len);
        return find(
            h,
            [&](const Arg& c) {
                if (c.type != ARRAY || c.len != elems.size()) return false;
                for (size_t k = 0; k < elems.size(); ++k)
                    if (!sameView(c.elems[k], elems[k])) return false;
                return true;
            },
            [&] {
                Arg a;
                a.type = ARRAY;
                a.len = static_cast<uint16_t>(elems.size());
                Arg* out = allocate(code_.elementChunks, elements_, elems.size());
                std::copy(elems.begin(), elems.end(), out);
                a.elems = out;
                return a;
            });
    }

private:
    // Where more items of one kind go: the last chunk, its size and how much of it is taken.
    struct Fill {
        size_t used = 0, size = 0;
    };

    // Space for n items that never moves: the rest of the last chunk, or a new one.
    template <typename T>
    static T* allocate(std::vector<std::unique_ptr<T[]>>& chunks, Fill& fill, size_t n) {
        constexpr size_t chunkBytes = 64 * 1024;
        if (chunks.empty() || fill.size - fill.used < n) {
            fill.size = std::max(n, chunkBytes / sizeof(T));
            fill.used = 0;
            chunks.push_back(std::unique_ptr<T[]>(new T[fill.size]));
        }
        T* out = chunks.back().get() + fill.used;
        fill.used += n;
        return out;
    }

    // The constant that matches, or a new one made by make.
    template <typename Same, typename Make>
    uint32_t find(uint64_t hash, Same same, Make make) {
        if (table_.empty()) table_.assign(64, 0);
        size_t mask = table_.size() - 1;
        for (size_t k = hash & mask;; k = (k + 1) & mask) {
            const uint32_t slot = table_[k];
            if (slot == 0) break;
            if (same(code_.constants[slot - 1])) return slot - 1;
        }
        code_.constants.push_back(make());
        hashes_.push_back(hash);
        const auto index = static_cast<uint32_t>(code_.constants.size() - 1);
        if (2 * code_.constants.size() > table_.size()) {
            table_.assign(2 * table_.size(), 0);
            mask = table_.size() - 1;
            for (uint32_t c = 0; c < code_.constants.size(); ++c) place(hashes_[c], c, mask);
        } else {
            place(hash, index, mask);
        }
        return index;
    }

    void place(uint64_t hash, uint32_t index, size_t mask) {
        size_t k = hash & mask;
        while (table_[k] != 0) k = (k + 1) & mask;
        table_[k] = index + 1;
    }

    Code& code_;
    std::array<uint32_t, 256> smallInts_{};  // the constant index + 1 of integers 0 to 255; 0 for none yet
    std::vector<uint32_t> table_;  // constant index + 1; 0 for an empty slot
    std::vector<uint64_t> hashes_;
    Fill bytes_, elements_;
};

struct Token {
    enum class Kind : uint8_t { Name, Number, String, True, False, LParen, RParen, LBrace, RBrace, Comma, At, Question, Assign, End };
    Kind kind = Kind::End;
    SourcePos pos;
    std::string_view text;  // as written
    uint32_t constant = 0;  // Number, String, True, False
};

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out += text;
    out += '\'';
    return out;
}

std::string describe(const Token& t) {
    switch (t.kind) {
        case Token::Kind::End: return "the end of the line";
        case Token::Kind::Number: return std::string("the number ").append(t.text);
        case Token::Kind::String: return "a string";
        default: return quoted(t.text);
    }
}

// What an operand left in the code: the word of its outermost operation, and whether it is a
// single literal (a constant or NIL) that an enclosing array of literals can take in.
struct Operand {
    size_t word;
    bool literal;
};

}  // namespace

// Lexes and parses one line at a time into the program's code.
class Compiler {
public:
    Compiler(Code& code, const std::string& file, std::set<std::string, std::less<>>& assigned)
        : code_(code), constants_(code), file_(file), assigned_(assigned) {}

    // The line's statement; false for a line without one.
    bool statement(std::string_view text, uint32_t line, Statement& out) {
        s_ = text;
        i_ = 0;
        col_ = 1;
        line_ = line;
        ahead_ = 0;
        ended_ = false;
        end_ = {line, 1};
        const Token first = peek();
        if (first.kind == Token::Kind::End) return false;
        out.pos = first.pos;
        out.code_ = &code_;
        out.begin_ = static_cast<uint32_t>(code_.words.size());
        Operand expr{};
        std::string key;
        if (first.kind == Token::Kind::Question) {
            drop();
            if (peek().kind == Token::Kind::End) fail(peek().pos, "expected an expression after '?'");
            out.kind = Statement::Kind::Print;
            expr = expression(false, 0);
        } else if (first.kind == Token::Kind::Name && peek(1).kind == Token::Kind::LParen) {
            out.kind = Statement::Kind::Call;
            expr = call(0);
        } else if (first.kind == Token::Kind::Name && peek(1).kind == Token::Kind::Assign) {
            const Token name = advance();
            key = asciiUpper(name.text);
            if (key == "NIL") fail(name.pos, "cannot assign to NIL");
            drop();
            if (peek().kind == Token::Kind::End) fail(peek().pos, "expected an expression after ':='");
            out.kind = Statement::Kind::Assign;
            code_.words.push_back(nameIndex(key));
            expr = expression(false, 0);
        } else if (first.kind == Token::Kind::Name) {
            fail(peek(1).pos, "expected '(' or ':=' after '" + std::string(first.text) + "', found " + describe(peek(1)));
        } else {
            fail(first.pos, "expected a statement (a call, '?' or an assignment), found " + describe(first));
        }
        if (peek().kind != Token::Kind::End) fail(peek().pos, "expected the end of the line, found " + describe(peek()));
        code_.words[expr.word] |= op::Last;
        out.call_ = op::kindOf(code_.words[expr.word]) == op::Call;
        if (out.kind == Statement::Kind::Assign) assigned_.insert(std::move(key));
        return true;
    }

    // Fails at the first byte of s from byte from on that is not UTF-8; col is that byte's column.
    void checkUtf8(std::string_view s, size_t from, uint32_t col) const {
        for (size_t k = from; k < s.size(); ++col) {
            if (static_cast<uint8_t>(s[k]) < 0x80) {
                ++k;
                continue;
            }
            const Decoded d = decodeUtf8(s, k);
            if (d.len == 0) fail({line_, col}, "invalid UTF-8");
            k += d.len;
        }
    }
    void setLine(uint32_t line) { line_ = line; }

private:
    [[noreturn]] void fail(SourcePos pos, std::string message) const { throw ScriptError(file_, pos, std::move(message)); }

    // ---- tokens, read as the parser asks for them

    const Token& peek(size_t ahead = 0) {
        while (ahead_ <= ahead) lex(ahead_buf_[ahead_++]);
        return ahead_buf_[ahead];
    }
    Token advance() {
        peek();
        const Token t = ahead_buf_[0];
        ahead_buf_[0] = ahead_buf_[1];
        --ahead_;
        return t;
    }
    // Takes the next token where only its kind mattered: nothing is copied out.
    void drop() {
        peek();
        if (ahead_ == 2) ahead_buf_[0] = ahead_buf_[1];
        --ahead_;
    }

    SourcePos here() const { return {line_, col_}; }
    char at(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
    // Moves over n bytes of ASCII.
    void skip(size_t n) {
        i_ += n;
        col_ += static_cast<uint32_t>(n);
    }

    // The next token, made in place (a token is copied field by field otherwise, which the
    // processor reads back slowly).
    void lex(Token& slot) {
        if (!ended_) {
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) skip(1);
            const char c = at(i_);
            if (i_ >= s_.size() || ((c == '/' || c == '&') && at(i_ + 1) == c)) {
                checkUtf8(s_, i_, col_);  // a comment is text too
                ended_ = true;
            }
        }
        if (ended_) {
            slot = Token();
            slot.pos = end_;
            return;
        }
        ::new (&slot) Token(next());
        end_ = here();
    }

    // A token of the next len bytes, which the caller has seen are there.
    Token make(Token::Kind kind, size_t len) {
        Token t;
        t.kind = kind;
        t.pos = here();
        t.text = std::string_view(s_.data() + i_, len);
        skip(len);
        return t;
    }

    Token next() {
        if (constants_.full()) fail(here(), "too many different literals");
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
        if (isDigit(c) || (c == '.' && isDigit(at(i_ + 1)))) return number();
        if (c == '-') {
            if (isDigit(at(i_ + 1)) || (at(i_ + 1) == '.' && isDigit(at(i_ + 2)))) return number();
            fail(here(), "'-' must stand right before a number");
        }
        if (c == '.' && (at(i_ + 2) == '.')) {
            const char l = static_cast<char>(at(i_ + 1) | 0x20);
            if (l == 't' || l == 'f') {
                Token t = make(l == 't' ? Token::Kind::True : Token::Kind::False, 3);
                Arg a;
                a.type = LOGICAL;
                a.i = l == 't' ? 1 : 0;
                t.constant = constants_.scalar(a);
                return t;
            }
        }
        if (isNameStart(c)) {
            size_t n = 1;
            while (isNameChar(at(i_ + n))) ++n;
            return make(Token::Kind::Name, n);
        }
        const Decoded d = decodeUtf8(s_, i_);
        if (d.len == 0) fail(here(), "invalid UTF-8");
        if (d.cp < 0x20 || d.cp == 0x7F || invisibleName(d.cp) != nullptr)
            fail(here(), "unexpected character " + codePointName(d.cp));
        fail(here(), "unexpected character '" + std::string(s_.substr(i_, d.len)) + "'");
    }

    // A number, with the '-' that belongs to it.
    Token number() {
        const SourcePos start = here();
        const size_t begin = i_;
        const bool negative = s_[i_] == '-';
        size_t k = negative ? i_ + 1 : i_;
        Arg value;
        if (s_[k] == '0' && (at(k + 1) == 'x' || at(k + 1) == 'X')) {
            const size_t digits = k + 2;
            k = digits;
            while (isHexDigit(at(k))) ++k;
            if (k == digits) fail(start, "malformed number: '0x' needs hex digits");
            value = integer(s_.substr(digits, k - digits), 16, negative, start);
        } else {
            const size_t digits = k;
            bool isDouble = false;
            // Most literals are short decimal integers: their value is read as they are scanned.
            uint32_t small = 0;
            while (isDigit(at(k)) && k - digits < 9) small = small * 10 + static_cast<uint32_t>(s_[k++] - '0');
            const char after = at(k);
            if (k > digits && !isDigit(after) && after != '.' && after != 'e' && after != 'E' && !isNameChar(after)) {
                Token t;
                t.kind = Token::Kind::Number;
                t.pos = start;
                t.text = std::string_view(s_.data() + begin, k - begin);
                t.constant = constants_.scalar(numberArg(negative ? -static_cast<int32_t>(small) : static_cast<int32_t>(small)));
                skip(k - begin);
                return t;
            }
            while (isDigit(at(k))) ++k;
            if (at(k) == '.') {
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
        if (isNameChar(at(k)) || at(k) == '.') {
            // The whole token as written, up to what cannot continue it.
            size_t e = k;
            while (isNameChar(at(e)) || at(e) == '.') ++e;
            fail(start, "malformed number '" + std::string(s_.substr(begin, e - begin)) + "'");
        }
        Token t;
        t.kind = Token::Kind::Number;
        t.pos = start;
        t.text = s_.substr(begin, k - begin);
        t.constant = constants_.scalar(value);
        skip(k - begin);
        return t;
    }

    static Arg numberArg(int32_t v) {
        Arg a;
        a.type = NUMERIC;
        a.i = v;
        return a;
    }
    static Arg numberArg(double v) {
        Arg a;
        a.type = NUMERIC;
        a.flags = Arg::isDouble;
        a.d = v;
        return a;
    }

    // Digits of an integer literal: a 32-bit integer when it fits, else a double.
    Arg integer(std::string_view digits, int base, bool negative, SourcePos pos) const {
        uint64_t v = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
        if (r.ec == std::errc() && v <= (negative ? uint64_t{0x80000000} : uint64_t{0x7FFFFFFF}))
            return numberArg(static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v)));
        if (base == 10) return decimal(digits, negative, pos);
        double d = 0;
        const auto h = charsDouble(digits.data(), digits.data() + digits.size(), d, std::chars_format::hex);
        if (h.ec != std::errc()) fail(pos, "number too large for a double");
        return numberArg(negative ? -d : d);
    }

    // A decimal literal read as the nearest double; one that rounds to zero reads as zero.
    Arg decimal(std::string_view text, bool negative, SourcePos pos) const {
        double d = 0;
        const auto r = charsDouble(text.data(), text.data() + text.size(), d);
        if (r.ec == std::errc::result_out_of_range) {
            if (tooLarge(text)) fail(pos, "number too large for a double");
            d = 0;
        } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
            fail(pos, "malformed number");
        }
        return numberArg(negative ? -d : d);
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
        order = intDigits > 0 ? intDigits - 1 : -leadingFractionZeros - 1;
        int64_t exponent = 0;
        if (k < text.size()) {
            ++k;
            bool negativeExp = false;
            if (text[k] == '+' || text[k] == '-') negativeExp = text[k++] == '-';
            for (; k < text.size() && exponent < 100000000; ++k) exponent = exponent * 10 + (text[k] - '0');
            if (negativeExp) exponent = -exponent;
        }
        return order + exponent > 0;
    }

    // The bytes of a string as they are found; past 65535 only counted.
    void put(char byte) {
        if (scratch_.size() <= maxStringBytes) scratch_ += byte;
        ++stringBytes_;
    }

    void putRun(std::string_view bytes) {
        if (scratch_.size() <= maxStringBytes)
            scratch_.append(bytes.substr(0, std::min(bytes.size(), maxStringBytes + 1 - scratch_.size())));
        stringBytes_ += bytes.size();
    }

    Token string() {
        const SourcePos start = here();
        const size_t begin = i_;
        const char quote = s_[i_];
        skip(1);
        scratch_.clear();
        stringBytes_ = 0;
        while (true) {
            if (i_ >= s_.size()) fail(start, "unterminated string");
            const char c = s_[i_];
            if (c == quote) {
                skip(1);
                break;
            }
            // A run of printable ASCII (each its own byte in code page 437), taken at once.
            size_t run = i_;
            while (run < s_.size()) {
                const auto r = static_cast<uint8_t>(s_[run]);
                if (r < 0x20 || r >= 0x7F || r == static_cast<uint8_t>(quote) || r == '\\') break;
                ++run;
            }
            if (run > i_) {
                putRun(s_.substr(i_, run - i_));
                skip(run - i_);
                continue;
            }
            if (c == '\\') {
                const SourcePos escape = here();
                const char e = at(i_ + 1);
                size_t len = 2;
                switch (e) {
                    case '\\': put('\\'); break;
                    case '"': put('"'); break;
                    case '\'': put('\''); break;
                    case 'n': put('\n'); break;
                    case 'r': put('\r'); break;
                    case 't': put('\t'); break;
                    case '0': put('\0'); break;
                    case 'x':
                        if (!isHexDigit(at(i_ + 2)) || !isHexDigit(at(i_ + 3))) fail(escape, "'\\x' needs two hex digits");
                        put(static_cast<char>(hexValue(at(i_ + 2)) * 16 + hexValue(at(i_ + 3))));
                        len = 4;
                        break;
                    case '\0':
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
            const int byte = byteOf(d.cp);
            if (byte < 0) fail(here(), "character " + codePointName(d.cp) + " has no code page 437 byte");
            put(static_cast<char>(byte));
            i_ += d.len;
            ++col_;
        }
        if (stringBytes_ > maxStringBytes)
            fail(start, "string of " + std::to_string(stringBytes_) + " bytes is longer than 65535");
        Token t;
        t.kind = Token::Kind::String;
        t.pos = start;
        t.text = s_.substr(begin, i_ - begin);
        t.constant = constants_.string(scratch_);
        return t;
    }

    // ---- expressions, written to the code as they are read

    uint32_t nameIndex(const std::string& upper) {
        const auto [it, added] = names_.try_emplace(upper, static_cast<uint32_t>(code_.names.size()));
        if (added) {
            if (code_.names.size() >= op::maxIndex) fail(here(), "too many variables");
            code_.names.push_back(upper);
        }
        return it->second;
    }

    Operand emit(uint32_t word, bool literal = false) {
        code_.words.push_back(word);
        return {code_.words.size() - 1, literal};
    }

    Operand expression(bool argument, size_t depth) {
        const Token& t = peek();
        switch (t.kind) {
            case Token::Kind::Number:
            case Token::Kind::String:
            case Token::Kind::True:
            case Token::Kind::False:
                return emit(op::indexed(op::Const, advance().constant), true);
            case Token::Kind::LBrace:
                return array(depth);
            case Token::Kind::Name:
                if (peek(1).kind == Token::Kind::LParen) return call(depth);
                if (sameIgnoringCase("NIL", t.text)) {
                    drop();
                    return emit(op::Nil, true);
                }
                return variable(op::Var, t.pos);
            case Token::Kind::At: {
                if (!argument) fail(t.pos, "'@' passes a variable by reference, and only as an argument of a call");
                const SourcePos at = advance().pos;
                const Token& v = peek();
                if (v.kind != Token::Kind::Name || sameIgnoringCase("NIL", v.text) || peek(1).kind == Token::Kind::LParen)
                    fail(v.pos, "'@' must be followed by a variable, found " + describe(v));
                return variable(op::Ref, at);
            }
            default:
                fail(t.pos, "expected an expression, found " + describe(t));
        }
    }

    Operand variable(uint32_t kind, SourcePos at) {
        const Token name = advance();
        const std::string key = asciiUpper(name.text);
        if (assigned_.find(key) == assigned_.end())
            fail(name.pos, "variable '" + echoed(name.text) + "' is used before it is assigned");
        const Operand out = emit(op::indexed(kind, nameIndex(key)));
        code_.words.push_back(at.column);
        return out;
    }

    Operand call(size_t depth) {
        const Token name = advance();
        bool builtin = false;
        uint32_t callee = 0;
        if (const RoutineEntry* r = findByName(routines(), name.text)) {
            callee = static_cast<uint32_t>(r - routines().data());
        } else if (const Builtin* b = findBuiltin(name.text)) {
            callee = static_cast<uint32_t>(b - builtins().data());
            builtin = true;
        } else {
            fail(name.pos, "unknown routine or builtin '" + echoed(name.text) + "'");
        }
        const size_t args = list(Token::Kind::RParen, true, depth, nullptr);
        if (builtin && args != builtins()[callee].arity) {
            const size_t arity = builtins()[callee].arity;
            fail(name.pos, asciiUpper(name.text) + " takes " + std::to_string(arity) + (arity == 1 ? " argument" : " arguments") +
                               ", not " + std::to_string(args));
        }
        const Operand out = emit(op::call(builtin, callee, static_cast<uint32_t>(args), name.pos.column));
        if (name.pos.column > op::maxInlineColumn) code_.words.push_back(name.pos.column);
        return out;
    }

    // An array: one constant when every element is a literal, else built when it runs.
    Operand array(size_t depth) {
        const size_t first = code_.words.size();
        bool literals = true;
        const size_t count = list(Token::Kind::RBrace, false, depth, &literals);
        if (!literals) return emit(op::indexed(op::Array, static_cast<uint32_t>(count)));
        elements_.clear();
        for (size_t k = first; k < code_.words.size(); ++k) {
            const uint32_t w = code_.words[k];
            elements_.push_back(op::kindOf(w) == op::Const ? code_.constants[op::indexOf(w)] : Arg());
        }
        code_.words.resize(first);
        return emit(op::indexed(op::Const, constants_.array(elements_)), true);
    }

    // The positions between an opening bracket (the next token) and its closing one, each
    // written to the code; an empty position is NIL and counts. literals, when given, is
    // cleared when a position holds anything but a literal.
    size_t list(Token::Kind closing, bool arguments, size_t depth, bool* literals) {
        const Token open = advance();
        if (depth >= maxNesting) fail(open.pos, "nested too deeply");
        const char* closer = closing == Token::Kind::RParen ? "')'" : "'}'";
        size_t items = 0;
        if (peek().kind == closing) {
            drop();
            return items;
        }
        while (true) {
            if (peek().kind == Token::Kind::Comma || peek().kind == closing) {
                emit(op::Nil);
            } else {
                const Operand item = expression(arguments, depth + 1);
                if (literals && !item.literal) *literals = false;
            }
            if (++items > maxListItems)
                fail(open.pos, std::string("more than 32767 ") + (arguments ? "arguments" : "elements"));
            if (peek().kind == Token::Kind::Comma) {
                drop();
                continue;
            }
            if (peek().kind == closing) {
                drop();
                return items;
            }
            fail(peek().pos, std::string("expected ',' or ") + closer + ", found " + describe(peek()));
        }
    }

    Code& code_;
    ConstantPool constants_;
    const std::string& file_;
    std::set<std::string, std::less<>>& assigned_;
    std::unordered_map<std::string, uint32_t> names_;
    std::vector<Arg> elements_;
    std::string scratch_;
    size_t stringBytes_ = 0;

    std::string_view s_;
    size_t i_ = 0;
    uint32_t col_ = 1;
    uint32_t line_ = 0;
    Token ahead_buf_[2];
    size_t ahead_ = 0;
    bool ended_ = false;
    SourcePos end_;  // just after the last token read
};

Program parse(std::string_view source, const ParseOptions& options) {
    static std::atomic<uint64_t> codes{0};
    auto code = std::make_shared<Code>();
    code->id = ++codes;
    Program program;
    program.file = options.file;
    std::set<std::string, std::less<>> assigned;
    for (const std::string& name : options.assigned) assigned.insert(asciiUpper(name));
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);  // a byte order mark
    // At most a statement a line, and a line's code is a word for each literal or call, two for
    // a variable: room for eight words a line spares most scripts the copies of a growing vector.
    const size_t lines = static_cast<size_t>(std::count(source.begin(), source.end(), '\n')) + 1;
    program.statements.reserve(lines);
    code->words.reserve(std::min(8 * lines, source.size() / 2 + 16));
    Compiler compiler(*code, program.file, assigned);
    uint32_t line = options.firstLine;
    size_t from = 0;
    while (from <= source.size()) {
        const char* nl = static_cast<const char*>(std::memchr(source.data() + from, '\n', source.size() - from));
        const size_t to = nl ? static_cast<size_t>(nl - source.data()) : source.size();
        std::string_view text = source.substr(from, to - from);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        const size_t first = text.find_first_not_of(" \t");
        if (first != std::string_view::npos && text[first] != '*') {
            Statement s;
            if (compiler.statement(text, line, s)) program.statements.push_back(s);
        } else if (first != std::string_view::npos) {
            compiler.setLine(line);
            compiler.checkUtf8(text, 0, 1);  // a comment line is text too
        }
        if (to == source.size()) break;
        from = to + 1;
        ++line;
    }
    program.code = std::move(code);
    return program;
}

}  // namespace boxkit::script
