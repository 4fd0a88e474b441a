/*
 * Loads a console font by reading the file through zlib, which also passes uncompressed files
 * through unchanged, and giving the bytes to parsePsf1, which checks them and copies out the
 * glyphs.
 */
#include <boxkit/render/font.hpp>

#include <zlib.h>

#include <cerrno>
#include <cstring>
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
    // A 256-glyph font needs 4 + 256 * 16 = 4100 bytes and a 512-glyph one 8196. The full size is
    // required although only the first 256 glyphs are kept.
    const size_t need = 4 + count * height;
    if (bytes.size() < need)
        throw RenderError(name + ": truncated PSF1 font (" + std::to_string(bytes.size()) + " of " +
                          std::to_string(need) + " bytes)");
    Font font;
    for (size_t g = 0; g < 256; ++g) std::memcpy(font.glyphs[g].data(), bytes.data() + 4 + 16 * g, 16);
    return font;
}

Font loadFont(const std::filesystem::path& path) {
    const std::string name = path.string();
    // gzopen can fail without setting errno, so it is cleared to keep an old value out of the
    // message.
    errno = 0;
    gzFile f = gzopen(name.c_str(), "rb");
    if (!f) throw RenderError("cannot open font " + name + ": " + (errno ? std::strerror(errno) : "out of memory"));
    std::vector<uint8_t> bytes;
    uint8_t buf[16384];
    int n;
    // A font is a few kilobytes; anything far larger is not one.
    while ((n = gzread(f, buf, sizeof buf)) > 0 && bytes.size() < (1u << 20))
        bytes.insert(bytes.end(), buf, buf + n);
    int err = Z_OK;
    const char* msg = n < 0 ? gzerror(f, &err) : nullptr;
    // Copied because gzclose frees the text that gzerror returned.
    const std::string why = msg ? msg : "";
    gzclose(f);
    if (n < 0) throw RenderError("cannot read font " + name + ": " + (err == Z_ERRNO ? std::strerror(errno) : why));
    return parsePsf1(bytes, name);
}

}  // namespace boxkit
