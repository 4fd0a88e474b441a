#include <boxkit/render/font.hpp>

#include <zlib.h>

#include <boxkit/io/path.hpp>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace boxkit {

Font parsePsf1(std::span<const uint8_t> bytes, const std::string& name) {
    if (bytes.size() < 4 || bytes[0] != 0x36 || bytes[1] != 0x04)
        throw RenderError(name + ": not a PSF1 console font");
    const uint8_t mode = bytes[2];
    const uint8_t height = bytes[3];
    if (height != 16)
        throw RenderError(name + ": glyphs are 8 x " + std::to_string(height) + ", an 8 x 16 font is needed");
    const size_t count = (mode & 0x01) ? 512 : 256;
    const size_t need = 4 + count * height;
    if (bytes.size() < need)
        throw RenderError(name + ": truncated PSF1 font (" + std::to_string(bytes.size()) + " of " +
                          std::to_string(need) + " bytes)");
    Font font;
    for (size_t g = 0; g < 256; ++g) std::memcpy(font.glyphs[g].data(), bytes.data() + 4 + 16 * g, 16);
    return font;
}

namespace {

Font readFont(const std::filesystem::path& path, const std::string& name) {
    errno = 0;
#ifdef _WIN32
    gzFile f = gzopen_w(path.c_str(), "rb");  // the wide name: never the ANSI code page
#else
    gzFile f = gzopen(path.c_str(), "rb");
#endif
    if (!f) throw RenderError("cannot open font " + name + ": " + (errno ? std::strerror(errno) : "out of memory"));
    std::vector<uint8_t> bytes;
    uint8_t buf[16384];
    int n;
    // A font is a few kilobytes; anything far larger is not one.
    while ((n = gzread(f, buf, sizeof buf)) > 0 && bytes.size() < (1u << 20))
        bytes.insert(bytes.end(), buf, buf + n);
    int err = Z_OK;
    const char* msg = n < 0 ? gzerror(f, &err) : nullptr;
    const std::string why = msg ? msg : "";
    gzclose(f);
    if (n < 0) throw RenderError("cannot read font " + name + ": " + (err == Z_ERRNO ? std::strerror(errno) : why));
    return parsePsf1(bytes, name);
}

// Fonts already read, by path, with the file's size and modification time when it was read:
// a renderer asks for its font on every image, and reading and inflating it each time would
// cost more than encoding a small screen.
struct CachedFont {
    std::string path;
    std::filesystem::file_time_type written;
    uintmax_t size;
    Font font;
};

}  // namespace

Font loadFont(const std::filesystem::path& path) {
    const std::string name = utf8Of(path);
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    const uintmax_t size = error ? 0 : std::filesystem::file_size(path, error);
    if (error) return readFont(path, name);  // let the reading say what is wrong
    static std::mutex guard;
    static std::vector<CachedFont> cache;
    {
        const std::lock_guard lock(guard);
        for (const CachedFont& c : cache)
            if (c.path == name && c.written == written && c.size == size) return c.font;
    }
    Font font = readFont(path, name);
    const std::lock_guard lock(guard);
    for (CachedFont& c : cache)
        if (c.path == name) {
            c = {name, written, size, font};
            return font;
        }
    // A handful of fonts at most in any program; past that the oldest is forgotten.
    if (cache.size() == 8) cache.erase(cache.begin());
    cache.push_back({name, written, size, font});
    return font;
}

}  // namespace boxkit
