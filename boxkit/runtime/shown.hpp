// Outside text as a message shows it: control characters, DEL, the C1 controls and bytes that
// are not UTF-8 written as escapes (\n, \t, \r, \xHH, \u0085), so that nothing in a message
// reaches a terminal as a control sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace boxkit {

// The whole text, escaped.
std::string shown(std::string_view text);

// A name, token or path that a message quotes: its first echoedChars characters escaped, and
// "..." after them when there are more, so that a huge name never makes a huge message.
inline constexpr size_t echoedChars = 60;
std::string echoed(std::string_view text);

}  // namespace boxkit
