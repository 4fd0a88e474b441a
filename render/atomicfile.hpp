// Writing an output file so that it is either complete or absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace boxkit {

// Writes the bytes to a new temporary file beside path, then renames it over path. On any
// failure the temporary file is removed, path is left as it was, and std::system_error is
// thrown naming the path. The file gets the usual permissions (0666 less the umask).
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The same for the bytes of an image.
inline void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace boxkit
