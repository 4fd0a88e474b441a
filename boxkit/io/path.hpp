// File names inside boxkit are UTF-8 on every system. These two convert them at the edge, where a
// name meets the file system: on Windows to and from the UTF-16 that the wide API takes (never the
// ANSI code page, which is what std::filesystem::path(std::string) and path::string() use there),
// on Linux byte for byte. Every file that the tool, the C interface and the renderers open or
// write is named through them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace boxkit {

// The path that a UTF-8 name names. On Windows, bytes that are not UTF-8 throw
// std::filesystem::filesystem_error (EILSEQ).
inline std::filesystem::path pathOf(std::string_view utf8) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

// A path's name as UTF-8.
inline std::string utf8Of(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
#else
    return path.string();
#endif
}

}  // namespace boxkit
