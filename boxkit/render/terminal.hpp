// What a terminal can show, as its environment tells: the charset from the locale, the colours
// from COLORTERM and NO_COLOR.
#pragma once

#include <cstdint>

#include <boxkit/render/charset.hpp>

namespace boxkit {

// 24-bit colour, the 16 ANSI colours, or no colour at all (bold, reverse, underline, blink only).
enum class ColourDepth : uint8_t { TrueColour, Ansi16, Mono };

// The variables that decide; a null pointer is a variable that is not set.
struct TerminalEnvironment {
    const char* lcAll = nullptr;
    const char* lcCtype = nullptr;
    const char* lang = nullptr;
    const char* colorterm = nullptr;
    const char* noColor = nullptr;
    const char* term = nullptr;
    // Where the terminal descriptions are looked up: TERMINFO, TERMINFO_DIRS, HOME.
    const char* terminfo = nullptr;
    const char* terminfoDirs = nullptr;
    const char* home = nullptr;

    // The variables of this process.
    static TerminalEnvironment current() noexcept;
};

// UTF-8 when the first set and non-empty of LC_ALL, LC_CTYPE and LANG names the UTF-8 codeset
// ("UTF-8" or "utf8", any case); ASCII otherwise, also when none is set (the C locale).
Charset charsetOf(const TerminalEnvironment& env) noexcept;

// Mono when NO_COLOR is set and non-empty; TrueColour when COLORTERM is "truecolor" or "24bit";
// Ansi16 otherwise.
ColourDepth colourDepthOf(const TerminalEnvironment& env) noexcept;

// Whether the terminal erases in the current background colour: all but GNU screen's own
// terminal types without "bce" in their name (TERM "screen" and its variants), which erase in the
// default colours.
bool erasesInColour(const TerminalEnvironment& env) noexcept;

// Whether the terminal's compiled terminfo description gives `rep` (repeat the last character)
// as the control sequence CSI n b. The description is found for TERM as ncurses finds it: in
// TERMINFO when set, else in ~/.terminfo, the folders of TERMINFO_DIRS (an empty one standing for
// the system's) and the system's folders. False when TERM is unset or names no description.
bool repeatsCharacters(const TerminalEnvironment& env) noexcept;

}  // namespace boxkit
