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

}  // namespace boxkit::tool
