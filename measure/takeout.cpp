#include <cstring>

#include <boxkit/measure/measure.hpp>

namespace boxkit {

namespace {

// What an empty result points at: retStr is always handed a readable address.
constexpr uint8_t noBytes[1] = {0};

}  // namespace

// One forward pass: pass over k = n - 1 delimiters (an unsigned 16-bit count, so n = 0 asks
// to pass 65535 of them), then find the next one, which closes the piece. Nothing behind
// that closing delimiter is read. Zero bytes in the source are ordinary bytes. The piece goes
// to retStr straight from the source, which copies it, so a piece of any length comes back
// whole without a buffer of the routine's own.
void TAKEOUT(const ArgList& args, CallResult& result, Pc&) noexcept {
    const uint16_t k = static_cast<uint16_t>(asUnsigned(args.argInt(3)) - 1u);
    const uint8_t* source = args.argStr(1);
    if (source == nullptr) {  // not CHARACTER: there is nothing to take a piece of
        result.retStr(noBytes, 0);
        return;
    }
    const size_t length = args.argLen(1);
    // A delimiter argument that is not CHARACTER, is empty, or starts with a zero byte gives
    // no delimiter byte: the whole source is piece 1.
    const uint8_t* delimiterArg = args.argStr(2);
    const int delimiter = delimiterArg != nullptr ? delimiterArg[0] : 0;
    if (delimiter == 0) {
        if (k == 0)
            result.retStr(source, static_cast<uint16_t>(length));
        else
            result.retStr(noBytes, 0);
        return;
    }

    size_t start = 0;
    for (uint16_t passed = 0; passed != k; ++passed) {
        const void* found = std::memchr(source + start, delimiter, length - start);
        if (found == nullptr) {
            result.retStr(noBytes, 0);
            return;
        }
        start = static_cast<size_t>(static_cast<const uint8_t*>(found) - source) + 1;
    }
    const void* close = std::memchr(source + start, delimiter, length - start);
    const size_t end = close != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(close) - source) : length;
    result.retStr(source + start, static_cast<uint16_t>(end - start));
}

}  // namespace boxkit
