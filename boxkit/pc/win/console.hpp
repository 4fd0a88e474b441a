// The Windows console's screen buffer as the PC's text screen: 80 x 25 cells, each the CP437
// glyph of the character byte as its Unicode character (01h-1Fh and 7Fh as the PC's glyphs,
// not as control codes) and the attribute byte as the cell's attribute, as it is (bit 7 is
// the console's bright background).
#pragma once

#include <cstdint>
#include <memory>

namespace boxkit {

class ConsoleScreen {
public:
    // A screen buffer of 80 x 25 made the active one; the one active before comes back when
    // this is destroyed. Null when the process has no console (no terminal under wine).
    static std::unique_ptr<ConsoleScreen> open();
    ~ConsoleScreen();
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    // Writes the 4000 bytes of a text screen (character, attribute per cell) to the buffer; false
    // when the console refused.
    bool show(const uint8_t* screen) noexcept;
    // Reads the buffer back into 4000 bytes as a text screen, each cell's character mapped back
    // to its CP437 byte (a character of no CP437 glyph reads as 3Fh, '?'); false when refused.
    bool read(uint8_t* screen) noexcept;

private:
    ConsoleScreen(void* buffer, void* previous) : buffer_(buffer), previous_(previous) {}
    void* buffer_;
    void* previous_;
};

// The console as the process found it, kept so that it can be given back: a console is shared
// with the shell and the programs after this one. keepConsole() records the output code page and
// the modes of the console's input and output (once; later calls do nothing); false when the
// process has no console. giveConsoleBack() restores them, and the mode of a buffer that
// drawEscapes changed; safe to call again and from a control handler's thread.
bool keepConsole() noexcept;
void giveConsoleBack() noexcept;
// Escape sequences written to standard output drawn by the console it is: virtual-terminal
// processing turned on until giveConsoleBack(). False when standard output is no console or the
// console cannot draw them.
bool drawEscapes() noexcept;

// The UTF-16 character of a CP437 byte as the console shows it, and back (3Fh for none).
char16_t consoleGlyph(uint8_t b) noexcept;
uint8_t cp437Byte(char16_t c) noexcept;

}  // namespace boxkit
