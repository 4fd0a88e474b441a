// The tool's standard streams on Windows: binary, so that every format's bytes (the JSON report,
// PNG and GIF pictures, text) reach standard output as on Linux, with "\n" line ends; and the
// console's output code page UTF-8, in which the text screen's glyphs are written. The console
// is shared with the shell and the programs after this one: its code page and modes are given
// back as they were on every way out (the end, an error, Ctrl-C, Ctrl-Break, closing it).
#include "tool/platform.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <boxkit/pc/win/wide.hpp>

namespace boxkit::tool {

namespace {

// The console as it was at start-up. outputCodePage 0: no console, nothing to give back.
struct ConsoleState {
    UINT outputCodePage = 0;
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    bool inputModeKept = false;
    bool outputModeKept = false;
    // Standard output's buffer, when escape sequences were turned on for it.
    HANDLE escapes = INVALID_HANDLE_VALUE;
    DWORD escapesMode = 0;
};

std::mutex stateMutex;
ConsoleState found;

// The console's own screen buffer and input, whatever standard streams were redirected to.
HANDLE openConsole(const wchar_t* name) noexcept {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

// Last of the tool's handlers (the first registered): whatever ends the process after it, the
// console goes back first.
BOOL WINAPI onControl(DWORD) {
    restoreConsole();
    return FALSE;
}

const bool prepared = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    found.outputCodePage = GetConsoleOutputCP();
    if (found.outputCodePage != 0) {
        found.input = openConsole(L"CONIN$");
        found.output = openConsole(L"CONOUT$");
        found.inputModeKept = found.input != INVALID_HANDLE_VALUE && GetConsoleMode(found.input, &found.inputMode) != 0;
        found.outputModeKept = found.output != INVALID_HANDLE_VALUE && GetConsoleMode(found.output, &found.outputMode) != 0;
        // The handler before the change, so that no way out misses it.
        SetConsoleCtrlHandler(onControl, TRUE);
        std::atexit([] { restoreConsole(); });
        SetConsoleOutputCP(CP_UTF8);
    }
    return true;
}();

}  // namespace

void restoreConsole() noexcept {
    const std::lock_guard lock(stateMutex);
    if (found.outputCodePage == 0) return;
    if (GetConsoleOutputCP() != found.outputCodePage) SetConsoleOutputCP(found.outputCodePage);
    if (found.inputModeKept) SetConsoleMode(found.input, found.inputMode);
    if (found.outputModeKept) SetConsoleMode(found.output, found.outputMode);
    if (found.escapes != INVALID_HANDLE_VALUE) SetConsoleMode(found.escapes, found.escapesMode);
}

bool consoleDrawsEscapes() noexcept {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || GetConsoleMode(out, &mode) == 0) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    const std::lock_guard lock(stateMutex);
    // The buffer standard output is (not necessarily the one found at start-up) is given back too.
    if (found.escapes == INVALID_HANDLE_VALUE) {
        found.escapes = out;
        found.escapesMode = mode;
    }
    return SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::vector<std::string> commandWords(int argc, char** argv) {
    std::vector<std::string> words;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int k = 0; k < count; ++k) words.push_back(narrow(wide[k]));
        LocalFree(wide);
    }
    // Without the system's words (it could not make them), the C library's.
    if (count != argc) words.assign(argv, argv + argc);
    return words;
}

}  // namespace boxkit::tool
