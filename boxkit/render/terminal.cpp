#include <boxkit/render/terminal.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boxkit {

namespace {

bool setAndNonEmpty(const char* v) noexcept { return v != nullptr && *v != '\0'; }

std::string lowered(const char* v) {
    std::string s;
    for (; *v; ++v) s += static_cast<char>(std::tolower(static_cast<unsigned char>(*v)));
    return s;
}

// The folders where the system keeps compiled terminal descriptions.
constexpr const char* systemTerminfo[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// The index of `rep` among a compiled description's strings, and what it is where it is the
// ECMA-48 repeat: the character, then CSI, the count less one, and b.
constexpr size_t repIndex = 121;
constexpr std::string_view ecmaRep = "%p1%c\x1b[%p2%{1}%-%db";

// The description of `term` in folder `dir` (dir/x/xterm, or dir/78/xterm as some systems file
// it); empty when there is none.
std::string readEntry(const std::string& dir, std::string_view term) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(term[0]);
    const std::string sub[2] = {std::string(1, term[0]), std::string{hexDigits[first >> 4], hexDigits[first & 15]}};
    for (const std::string& s : sub) {
        std::string path = dir;
        path.append("/").append(s).append("/").append(term);
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) continue;
        std::string bytes(32768, '\0');  // the format's limit
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        return bytes;
    }
    return {};
}

// The string capability `index` of a compiled description, in the legacy format (magic 0432) or
// the one with 32-bit numbers (01036); nullopt when it is absent or the bytes are not one.
std::optional<std::string_view> stringCapability(std::string_view entry, size_t index) {
    const auto u16 = [&entry](size_t at) {
        return static_cast<int>(static_cast<unsigned char>(entry[at]) | (static_cast<unsigned char>(entry[at + 1]) << 8));
    };
    const auto s16 = [&u16](size_t at) { return static_cast<int16_t>(u16(at)); };
    if (entry.size() < 12) return std::nullopt;
    const int magic = u16(0);
    if (magic != 0432 && magic != 01036) return std::nullopt;
    const int names = s16(2), bools = s16(4), numbers = s16(6), strings = s16(8), table = s16(10);
    if (names < 0 || bools < 0 || numbers < 0 || strings < 0 || table < 0) return std::nullopt;
    size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(bools);
    at += at % 2;
    at += static_cast<size_t>(numbers) * (magic == 01036 ? 4 : 2);
    const size_t offsets = at;
    const size_t tableAt = offsets + 2 * static_cast<size_t>(strings);
    if (index >= static_cast<size_t>(strings) || tableAt + static_cast<size_t>(table) > entry.size()) return std::nullopt;
    const int offset = s16(offsets + 2 * index);
    if (offset < 0 || offset >= table) return std::nullopt;
    const std::string_view rest = entry.substr(tableAt + static_cast<size_t>(offset), static_cast<size_t>(table - offset));
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return rest.substr(0, end);
}

}  // namespace

TerminalEnvironment TerminalEnvironment::current() noexcept {
    return {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"), std::getenv("COLORTERM"),
            std::getenv("NO_COLOR"), std::getenv("TERM"), std::getenv("TERMINFO"), std::getenv("TERMINFO_DIRS"),
            std::getenv("HOME")};
}

Charset charsetOf(const TerminalEnvironment& env) noexcept {
    for (const char* v : {env.lcAll, env.lcCtype, env.lang}) {
        if (!setAndNonEmpty(v)) continue;
        try {
            // The codeset follows the dot, up to any @modifier: "en_US.UTF-8@euro".
            const std::string name = lowered(v);
            const size_t dot = name.find('.');
            if (dot == std::string::npos) return Charset::Ascii;
            const std::string codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
            return codeset == "utf-8" || codeset == "utf8" ? Charset::Utf8 : Charset::Ascii;
        } catch (...) {
            return Charset::Ascii;
        }
    }
    return Charset::Ascii;
}

ColourDepth colourDepthOf(const TerminalEnvironment& env) noexcept {
    if (setAndNonEmpty(env.noColor)) return ColourDepth::Mono;
    if (env.colorterm != nullptr) {
        const std::string_view v(env.colorterm);
        if (v == "truecolor" || v == "24bit") return ColourDepth::TrueColour;
    }
    return ColourDepth::Ansi16;
}

bool erasesInColour(const TerminalEnvironment& env) noexcept {
    if (env.term == nullptr) return true;
    const std::string_view t(env.term);
    const bool screen = t == "screen" || t.starts_with("screen.") || t.starts_with("screen-");
    return !screen || t.find("bce") != std::string_view::npos;
}

bool repeatsCharacters(const TerminalEnvironment& env) noexcept {
    if (!setAndNonEmpty(env.term)) return false;
    const std::string_view term(env.term);
    // A name that reaches outside the folders is no terminal's.
    if (term.find('/') != std::string_view::npos || term == "." || term == "..") return false;
    try {
        std::vector<std::string> dirs;
        if (setAndNonEmpty(env.terminfo)) {
            dirs.emplace_back(env.terminfo);
        } else {
            if (setAndNonEmpty(env.home)) dirs.push_back(std::string(env.home) + "/.terminfo");
            if (setAndNonEmpty(env.terminfoDirs)) {
                const std::string_view list(env.terminfoDirs);
                for (size_t from = 0; from <= list.size();) {
                    const size_t colon = std::min(list.find(':', from), list.size());
                    if (colon == from)
                        for (const char* d : systemTerminfo) dirs.emplace_back(d);
                    else
                        dirs.emplace_back(list.substr(from, colon - from));
                    from = colon + 1;
                }
            }
            for (const char* d : systemTerminfo) dirs.emplace_back(d);
        }
        for (const std::string& dir : dirs) {
            const std::string entry = readEntry(dir, term);
            if (entry.empty()) continue;
            const std::optional<std::string_view> rep = stringCapability(entry, repIndex);
            return rep && *rep == ecmaRep;
        }
    } catch (...) {
        // Out of memory: as if the terminal did not say.
    }
    return false;
}

}  // namespace boxkit
