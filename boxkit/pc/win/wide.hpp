// UTF-8 and Windows' UTF-16, both ways; text that does not convert converts to empty.
#pragma once

#include <string>
#include <string_view>

namespace boxkit {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace boxkit
