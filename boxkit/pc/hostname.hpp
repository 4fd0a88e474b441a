// Names as the host and as the PC spell them. The routines and scripts hold code page 437
// bytes; the host's folders are named in UTF-8 (Windows' UTF-16 is made from that UTF-8). A
// name crosses between the two here, once, both ways.
#pragma once

#include <string>
#include <string_view>

namespace boxkit {

// Code page 437 bytes as UTF-8: 00h-7Fh as ASCII, 80h-FFh as the glyph each shows (81h: ü).
std::string hostName(std::string_view cp437);

// A UTF-8 host name as code page 437 bytes, the way back: ASCII as itself, a character that
// one of 80h-FFh shows as that byte. A character no byte shows (日, or ☺ whose byte 01h reads
// back as a control character), and a byte that is not UTF-8, become '?', as DOS shows a
// name it cannot show; only a name without one converts back to itself.
std::string pcName(std::string_view utf8);

}  // namespace boxkit
