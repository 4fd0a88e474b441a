// Keys for INKEY(): the codes a script sees, the bytes a terminal sends for them, and the
// --keys list that gives the keys of a run nobody types into.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boxkit::tool {

namespace key {
inline constexpr int enter = 13, esc = 27, backspace = 8, tab = 9;
inline constexpr int up = 5, down = 24, left = 19, right = 4;
inline constexpr int home = 1, end = 6, pgUp = 18, pgDn = 3, del = 7, ins = 22;
}  // namespace key

// The key at the start of bytes that a terminal sent: its code and how many bytes it took.
// Nothing when bytes may be the start of a longer sequence (read more, or take it as it is once
// no more comes: then `complete` is true and a lone Esc is Esc). A sequence that names no key
// of the table is taken whole with code -1, so that the caller skips it.
struct DecodedKey {
    int code;
    size_t length;
};
std::optional<DecodedKey> decodeKey(std::string_view bytes, bool complete);

// "down,down,enter": the key names (any case) enter, esc, backspace, tab, space, comma, up,
// down, left, right, home, end, pgup, pgdn, del, ins; any other item is typed as its
// characters, one key each (printable ASCII). Throws std::invalid_argument with the message.
std::vector<int> parseKeys(const std::string& text);

}  // namespace boxkit::tool
