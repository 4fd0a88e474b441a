// The tool's standard streams on Windows: binary, so that every format's bytes (the JSON report,
// PNG and GIF pictures, text) reach standard output as on Linux, with "\n" line ends; and the
// console's output code page UTF-8, in which the text screen's glyphs are written.
#include "tool/platform.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include <boxkit/pc/win/wide.hpp>

namespace {

const bool prepared = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    return true;
}();

}  // namespace

namespace boxkit::tool {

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
