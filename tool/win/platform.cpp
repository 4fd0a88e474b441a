// The tool's standard streams on Windows: binary, so that every format's bytes (the JSON report,
// PNG and GIF pictures, text) reach standard output as on Linux, with "\n" line ends; and the
// console's output code page UTF-8, in which the text screen's glyphs are written.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

const bool prepared = [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    return true;
}();

}  // namespace
