// ASCII letters' case, as names are compared everywhere in boxkit: routine and builtin names,
// variables, DOS drive letters. Only a-z change; every other byte, code page 437's accented
// letters among them, stays as it is.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace boxkit {

constexpr char asciiUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr wchar_t asciiUpper(wchar_t c) noexcept {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

inline std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiUpper(c);
    return out;
}

// Whether a and b are the same apart from the case of ASCII letters.
constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (asciiUpper(a[k]) != asciiUpper(b[k])) return false;
    return true;
}

// The entry of table whose name (upper case) is name in any case; null when none is.
template <class Entry>
constexpr const Entry* findByName(std::span<const Entry> table, std::string_view name) noexcept {
    for (const Entry& e : table)
        if (sameIgnoringCase(e.name, name)) return &e;
    return nullptr;
}

}  // namespace boxkit
