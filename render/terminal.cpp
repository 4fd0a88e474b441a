/*
 * Decides from environment variables how to write to a terminal: its character set, its colour
 * depth and whether erasing fills with the current colour. current() gathers the variables once,
 * and the other functions look only at the struct they are given. A null pointer stands for an
 * unset variable.
 */
#include <boxkit/render/terminal.hpp>

#include <cctype>
#include <cstdlib>
#include <string>

namespace boxkit {

namespace {

bool setAndNonEmpty(const char* v) noexcept { return v != nullptr && *v != '\0'; }

std::string lowered(const char* v) {
    std::string s;
    for (; *v; ++v) s += static_cast<char>(std::tolower(static_cast<unsigned char>(*v)));
    return s;
}

}  // namespace

TerminalEnvironment TerminalEnvironment::current() noexcept {
    return {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"), std::getenv("COLORTERM"),
            std::getenv("NO_COLOR"), std::getenv("TERM")};
}

Charset charsetOf(const TerminalEnvironment& env) noexcept {
    // The first variable that is set and not empty decides alone, so LC_ALL=C gives Ascii even if
    // LANG names UTF-8.
    for (const char* v : {env.lcAll, env.lcCtype, env.lang}) {
        if (!setAndNonEmpty(v)) continue;
        try {
            // The codeset follows the dot, up to any @modifier: "en_US.UTF-8@euro".
            const std::string name = lowered(v);
            const size_t dot = name.find('.');
            if (dot == std::string::npos) return Charset::Ascii;
            // With no '@', find() gives npos and substr() runs to the end.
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
    // "screen-256color" erases without colour, "screen-256color-bce" with it.
    const bool screen = t == "screen" || t.starts_with("screen.") || t.starts_with("screen-");
    return !screen || t.find("bce") != std::string_view::npos;
}

}  // namespace boxkit
