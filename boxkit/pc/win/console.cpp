/*
 * Shows an 80 by 25 text screen in a Windows console and puts the console back as it was found.
 * keepConsole notes the code page and modes, which giveConsoleBack later restores; drawEscapes
 * adds the mode of standard output to the same record, under the same mutex. ConsoleScreen works
 * apart from that record: it opens a screen buffer of its own, copies cells to and from it, and
 * makes the former buffer active again when destroyed.
 */
#include <boxkit/pc/win/console.hpp>

#include <windows.h>

#include <array>
#include <mutex>

#include <boxkit/pc/pc.hpp>
#include <boxkit/pc/cp437.hpp>

namespace boxkit {

namespace {

const COORD size{static_cast<SHORT>(screenCols), static_cast<SHORT>(screenRows)};

// The console as it was found. codePage 0: not kept (no console), nothing to give back.
struct FoundConsole {
    UINT codePage = 0;
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    bool inputModeKept = false;
    bool outputModeKept = false;
    // Standard output's buffer, when escape processing was turned on for it.
    HANDLE escapes = INVALID_HANDLE_VALUE;
    DWORD escapesMode = 0;
};

std::mutex foundMutex;
// Kept from the tool's start-up, which may come before this file's own initialisation.
FoundConsole& foundConsole() {
    static FoundConsole kept;
    return kept;
}

// The console's own input and screen buffer, whatever the standard streams were redirected to.
HANDLE openConsole(const wchar_t* name) noexcept {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

}  // namespace

bool keepConsole() noexcept {
    const std::lock_guard lock(foundMutex);
    FoundConsole& found = foundConsole();
    // The first state found stays, so that modes changed since then are not taken for the original
    // ones. After a failure codePage is still 0 and the next call tries again.
    if (found.codePage != 0) return true;
    found.codePage = GetConsoleOutputCP();
    if (found.codePage == 0) return false;
    found.input = openConsole(L"CONIN$");
    found.output = openConsole(L"CONOUT$");
    // A mode counts as kept only if it was really read; otherwise giveConsoleBack would set the
    // initial 0.
    found.inputModeKept = found.input != INVALID_HANDLE_VALUE && GetConsoleMode(found.input, &found.inputMode) != 0;
    found.outputModeKept = found.output != INVALID_HANDLE_VALUE && GetConsoleMode(found.output, &found.outputMode) != 0;
    return true;
}

void giveConsoleBack() noexcept {
    const std::lock_guard lock(foundMutex);
    FoundConsole& found = foundConsole();
    // Without a successful keepConsole nothing is restored, not even the escape mode. The record
    // is not cleared, so a repeated call sets the same state again.
    if (found.codePage == 0) return;
    if (GetConsoleOutputCP() != found.codePage) SetConsoleOutputCP(found.codePage);
    if (found.inputModeKept) SetConsoleMode(found.input, found.inputMode);
    if (found.outputModeKept) SetConsoleMode(found.output, found.outputMode);
    if (found.escapes != INVALID_HANDLE_VALUE) SetConsoleMode(found.escapes, found.escapesMode);
}

bool drawEscapes() noexcept {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when standard output is a file or a pipe, so redirected output gets
    // false.
    if (out == INVALID_HANDLE_VALUE || out == nullptr || GetConsoleMode(out, &mode) == 0) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    {
        const std::lock_guard lock(foundMutex);
        FoundConsole& found = foundConsole();
        // A handle of its own: standard output may be closed before the console is given back.
        if (found.escapes == INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &found.escapes, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0)
            found.escapes = INVALID_HANDLE_VALUE;
        if (found.escapes != INVALID_HANDLE_VALUE) found.escapesMode = mode;
    }
    // Escape sequences need processed output as well, so both flags are set. The old mode had to
    // be noted before this call.
    return SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

char16_t consoleGlyph(uint8_t b) noexcept { return codePointOf(b); }

uint8_t cp437Byte(char16_t c) noexcept {
    const int b = byteOf(c);
    // A negative result means that the character has no byte in the code page; it becomes a
    // question mark.
    return b >= 0 ? static_cast<uint8_t>(b) : uint8_t{0x3F};
}

std::unique_ptr<ConsoleScreen> ConsoleScreen::open() {
    HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // Redirected standard output has no screen buffer to return to; null makes the destructor skip
    // that step.
    if (previous == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(previous, &info)) previous = nullptr;
    HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer == INVALID_HANDLE_VALUE) return nullptr;
    // The window first shrunk to fit, then the buffer set to the screen's size exactly.
    SMALL_RECT window{0, 0, static_cast<SHORT>(screenCols - 1), static_cast<SHORT>(screenRows - 1)};
    // A buffer cannot be made smaller than its window, so the order matters. The result goes
    // unchecked, since a window still too large makes the resize below fail.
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
    if (previous_ != nullptr) SetConsoleActiveScreenBuffer(static_cast<HANDLE>(previous_));
    CloseHandle(static_cast<HANDLE>(buffer_));
}

bool ConsoleScreen::show(const uint8_t* screen) noexcept {
    CHAR_INFO cells[screenCells];
    for (size_t i = 0; i < screenCells; ++i) {
        cells[i].Char.UnicodeChar = static_cast<WCHAR>(consoleGlyph(screen[2 * i]));
        // The attribute byte already has the console's layout, foreground in the low four bits and
        // background in the high: 1Fh is bright white on blue.
        cells[i].Attributes = screen[2 * i + 1];
    }
    SMALL_RECT area{0, 0, static_cast<SHORT>(screenCols - 1), static_cast<SHORT>(screenRows - 1)};
    return WriteConsoleOutputW(static_cast<HANDLE>(buffer_), cells, size, COORD{0, 0}, &area) != 0;
}

bool ConsoleScreen::read(uint8_t* screen) noexcept {
    CHAR_INFO cells[screenCells];
    SMALL_RECT area{0, 0, static_cast<SHORT>(screenCols - 1), static_cast<SHORT>(screenRows - 1)};
    if (!ReadConsoleOutputW(static_cast<HANDLE>(buffer_), cells, size, COORD{0, 0}, &area)) return false;
    for (size_t i = 0; i < screenCells; ++i) {
        screen[2 * i] = cp437Byte(static_cast<char16_t>(cells[i].Char.UnicodeChar));
        // The console keeps further flags above the low byte, for which a PC cell has no room.
        screen[2 * i + 1] = static_cast<uint8_t>(cells[i].Attributes & 0xFF);
    }
    return true;
}

}  // namespace boxkit
