// Writing an output file so that it is either complete or absent.
#pragma once

#include <filesystem>
#include <string_view>

namespace boxkit {

// Writes the bytes to a new temporary file beside path, then renames it over path. On any
// failure the temporary file is removed, path is left as it was, and std::system_error is
// thrown naming the path. The file gets the usual permissions (0666 less the umask).
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace boxkit
