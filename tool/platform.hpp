// What the tool needs of the system it runs on, beyond the C library: Linux's in main.cpp,
// Windows' in tool/win/platform.cpp.
#pragma once

#include <string>
#include <vector>

namespace boxkit::tool {

// The command's words as UTF-8, the program's name first. On Windows they are read again from
// the system as UTF-16 (argv holds them in the ANSI code page, with '?' for what it cannot
// hold); elsewhere they are argv as given.
std::vector<std::string> commandWords(int argc, char** argv);

#ifdef _WIN32
// The console as the tool found it at start-up (its output code page, which the tool makes
// UTF-8, and the modes of its input and output) given back. Done at exit, on Ctrl-C, Ctrl-Break
// and when the console is closed; safe to call again and from a control handler's thread.
void restoreConsole() noexcept;

// Escape sequences (--format ansi) drawn by the console that standard output is, for this run:
// virtual-terminal processing turned on, and its mode before given back by restoreConsole.
// False when standard output is no console or the console cannot do it.
bool consoleDrawsEscapes() noexcept;
#endif

}  // namespace boxkit::tool
