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

#include <boxkit/pc/win/console.hpp>
#include <boxkit/pc/win/wide.hpp>

namespace boxkit::tool {

namespace {

// The last of the tool's handlers (the first registered): whatever ends the process after it,
// the console goes back first.
BOOL WINAPI onControl(DWORD) {
    giveConsoleBack();
    return FALSE;
}

const bool prepared = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    if (keepConsole()) {
        // Both in place before the change, so that no way out misses it.
        SetConsoleCtrlHandler(onControl, TRUE);
        std::atexit([] { giveConsoleBack(); });
        SetConsoleOutputCP(CP_UTF8);
    }
    return true;
}();

}  // namespace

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
