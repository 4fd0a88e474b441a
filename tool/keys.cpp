#include "tool/keys.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include <boxkit/pc/hostname.hpp>

namespace boxkit::tool {

namespace {

// CSI and SS3 finals (ESC [ A, ESC O A) and the numbered forms (ESC [ 5 ~).
int finalKey(char c) {
    switch (c) {
        case 'A': return key::up;
        case 'B': return key::down;
        case 'C': return key::right;
        case 'D': return key::left;
        case 'H': return key::home;
        case 'F': return key::end;
        default: return -1;
    }
}

// Home and End each have two numbers, as terminals differ in which they send.
int numberedKey(int n) {
    switch (n) {
        case 1: case 7: return key::home;
        case 2: return key::ins;
        case 3: return key::del;
        case 4: case 8: return key::end;
        case 5: return key::pgUp;
        case 6: return key::pgDn;
        default: return -1;
    }
}

// Taking the byte as unsigned keeps values above 0x7f positive, so none is mistaken for the -1 of
// an unknown sequence.
int plainKey(unsigned char c) {
    if (c == '\r' || c == '\n') return key::enter;
    if (c == 0x7f || c == 0x08) return key::backspace;
    return c;
}

// The bytes a UTF-8 sequence led by c takes; 0 when c leads none.
size_t utf8Length(unsigned char c) { return c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0; }

// A character as the PC's key code: its code page 437 byte (é is 82h), -1 when it has none.
int characterKey(std::string_view utf8) {
    const std::string b = pcName(utf8);
    return b.size() == 1 && (b[0] != '?' || utf8 == "?") ? static_cast<unsigned char>(b[0]) : -1;
}

}  // namespace

std::optional<DecodedKey> decodeKey(std::string_view b, bool complete) {
    if (b.empty()) return std::nullopt;
    const auto c = static_cast<unsigned char>(b[0]);
    if (const size_t len = utf8Length(c); len != 0) {
        // A character typed in the terminal's UTF-8: one key, its code page 437 code.
        if (b.size() < len) return complete ? std::optional<DecodedKey>(DecodedKey{-1, b.size()}) : std::nullopt;
        return DecodedKey{characterKey(b.substr(0, len)), len};
    }
    if (c != 0x1b) return DecodedKey{plainKey(c), 1};
    if (b.size() == 1) return complete ? std::optional<DecodedKey>(DecodedKey{key::esc, 1}) : std::nullopt;
    if (b[1] == 'O') {
        if (b.size() == 2) return complete ? std::optional<DecodedKey>(DecodedKey{-1, 2}) : std::nullopt;
        return DecodedKey{finalKey(b[2]), 3};
    }
    if (b[1] != '[') return DecodedKey{key::esc, 1};  // Esc, then another key
    // ESC [ parameters (digits and ;) then a final byte from @ to ~.
    size_t i = 2;
    int first = 0;
    bool inFirst = true;
    for (; i < b.size(); ++i) {
        const char p = b[i];
        if (p >= '0' && p <= '9') {
            if (inFirst && first < 1000) first = first * 10 + (p - '0');
        } else if (p == ';') {
            inFirst = false;
        } else {
            break;
        }
    }
    if (i == b.size()) return complete ? std::optional<DecodedKey>(DecodedKey{-1, i}) : std::nullopt;
    const char fin = b[i];
    if (fin < '@' || fin > '~') return DecodedKey{-1, i};
    return DecodedKey{fin == '~' ? numberedKey(first) : finalKey(fin), i + 1};
}

std::vector<int> parseKeys(const std::string& text) {
    static const std::array<std::pair<const char*, int>, 16> names{{
        {"enter", key::enter}, {"esc", key::esc}, {"backspace", key::backspace}, {"tab", key::tab},
        {"space", ' '}, {"comma", ','}, {"up", key::up}, {"down", key::down},
        {"left", key::left}, {"right", key::right}, {"home", key::home}, {"end", key::end},
        {"pgup", key::pgUp}, {"pgdn", key::pgDn}, {"del", key::del}, {"ins", key::ins},
    }};
    const std::string form = "--keys takes key names and characters separated by commas (such as down,down,enter)";
    std::vector<int> keys;
    if (text.empty()) throw std::invalid_argument(form + ", not ''");
    size_t from = 0;
    for (int n = 1;; ++n) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        if (item.empty()) throw std::invalid_argument(form + "; an item is empty in '" + text + "'");
        std::string lower = item;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool named = false;
        for (const auto& [name, code] : names) {
            if (lower == name) {
                keys.push_back(code);
                named = true;
                break;
            }
        }
        if (!named) {
            // One character an item: a word that is no key name (pgdown, f1, return) is a
            // mistake, not the letters it spells.
            const auto c = static_cast<unsigned char>(item[0]);
            // A character beyond ASCII is one item too, as its code page 437 code (é: 130).
            if (const size_t len = utf8Length(c); len != 0 && len == item.size()) {
                const int code = characterKey(item);
                if (code < 0)
                    throw std::invalid_argument("--keys: '" + item + "' (item " + std::to_string(n) +
                                                ") has no code page 437 character");
                keys.push_back(code);
                if (comma == text.size()) return keys;
                from = comma + 1;
                continue;
            }
            if (item.size() > 1)
                throw std::invalid_argument("--keys: '" + item + "' (item " + std::to_string(n) +
                                            ") is no key name; the names are enter, esc, backspace, tab, space, comma, up, "
                                            "down, left, right, home, end, pgup, pgdn, del and ins, and characters go "
                                            "one an item (y,e,s)");
            if (c < ' ' || c > '~')
                throw std::invalid_argument(form + "; item " + std::to_string(n) +
                                            " is no key name and holds a character that is not printable ASCII");
            keys.push_back(c);
        }
        if (comma == text.size()) return keys;
        from = comma + 1;
    }
}

}  // namespace boxkit::tool
