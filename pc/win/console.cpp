/*
 * Puts a text screen of character and attribute byte pairs on a Windows console and reads it back.
 * open() makes and activates a separate screen buffer, show() and read() convert between code page
 * 437 bytes and UTF-16 cells, and the destructor brings the earlier buffer back.
 */
#include <boxkit/pc/win/console.hpp>

#include <windows.h>

#include <array>

#include <boxkit/pc/pc.hpp>
#include <boxkit/pc/cp437.hpp>

namespace boxkit {

namespace {

const COORD size{static_cast<SHORT>(screenCols), static_cast<SHORT>(screenRows)};

}  // namespace

char16_t consoleGlyph(uint8_t b) noexcept { return codePointOf(b); }

uint8_t cp437Byte(char16_t c) noexcept {
    const int b = byteOf(c);
    // A character outside code page 437 gives a negative lookup and becomes 0x3F, a question mark.
    return b >= 0 ? static_cast<uint8_t>(b) : uint8_t{0x3F};
}

std::unique_ptr<ConsoleScreen> ConsoleScreen::open() {
    HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // Redirected output is no console buffer, so the query fails and the destructor has nothing to
    // reactivate.
    if (previous == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(previous, &info)) previous = nullptr;
    HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer == INVALID_HANDLE_VALUE) return nullptr;
    // The window first shrunk to fit, then the buffer set to the screen's size exactly.
    SMALL_RECT window{0, 0, static_cast<SHORT>(screenCols - 1), static_cast<SHORT>(screenRows - 1)};
    // Windows refuses a buffer smaller than its window.
    SetConsoleWindowInfo(buffer, TRUE, &window);
    if (!SetConsoleScreenBufferSize(buffer, size) || !SetConsoleActiveScreenBuffer(buffer)) {
        CloseHandle(buffer);
        return nullptr;
    }
    CONSOLE_CURSOR_INFO cursor{1, FALSE};
    SetConsoleCursorInfo(buffer, &cursor);
    return std::unique_ptr<ConsoleScreen>(new ConsoleScreen(buffer, previous));
}

ConsoleScreen::~ConsoleScreen() {
    // The earlier buffer is only reactivated, not closed: it is the process's standard handle.
    if (previous_ != nullptr) SetConsoleActiveScreenBuffer(static_cast<HANDLE>(previous_));
    CloseHandle(static_cast<HANDLE>(buffer_));
}

bool ConsoleScreen::show(const uint8_t* screen) noexcept {
    CHAR_INFO cells[screenCells];
    for (size_t i = 0; i < screenCells; ++i) {
        // Cell 3, for example, takes its character from byte 6 and its attribute from byte 7.
        cells[i].Char.UnicodeChar = static_cast<WCHAR>(consoleGlyph(screen[2 * i]));
        cells[i].Attributes = screen[2 * i + 1];
    }
    SMALL_RECT area{0, 0, static_cast<SHORT>(screenCols - 1), static_cast<SHORT>(screenRows - 1)};
    return WriteConsoleOutputW(static_cast<HANDLE>(buffer_), cells, size, COORD{0, 0}, &area) != 0;
}

bool ConsoleScreen::read(uint8_t* screen) noexcept {
    CHAR_INFO cells[screenCells];
    SMALL_RECT area{0, 0, static_cast<SHORT>(screenCols - 1), static_cast<SHORT>(screenRows - 1)};
    // On failure the caller's screen is left untouched.
    if (!ReadConsoleOutputW(static_cast<HANDLE>(buffer_), cells, size, COORD{0, 0}, &area)) return false;
    for (size_t i = 0; i < screenCells; ++i) {
        screen[2 * i] = cp437Byte(static_cast<char16_t>(cells[i].Char.UnicodeChar));
        // The colours are in the low byte; the higher bits are console flags.
        screen[2 * i + 1] = static_cast<uint8_t>(cells[i].Attributes & 0xFF);
    }
    return true;
}

}  // namespace boxkit
