#include <cstdint>
#include <cstring>

#include <boxkit/measure/measure.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace boxkit {

namespace {

// What an empty result points at: retStr is always handed a readable address.
constexpr uint8_t noBytes[1] = {0};

// Pieces at least this long are passed one memchr at a time; after a shorter one the rest of
// the passing counts delimiters a block at a time, which costs the same whatever the density.
constexpr size_t shortPiece = 512;

// The number of set bits, without a library call (the freestanding target has no libgcc).
inline unsigned bitCount(uint32_t v) noexcept {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return (v * 0x01010101u) >> 24;
}

// Where the counting stands: `at` is the first byte not yet counted, `passed` the delimiters
// counted before it.
struct Count {
    size_t at;
    uint32_t passed;
};

// The count reads the source in aligned pieces (a word, a vector, a block of 256 bytes): an
// aligned piece never straddles a page, and a piece is only read when its first byte comes
// before the wanted delimiter, so a read never reaches a page that the bytes up to the closing
// delimiter do not touch.

// Steps byte by byte up to an address aligned to `align`, stopping on the wanted delimiter.
// Returns false when it stopped there or at the end.
inline bool alignTo(const uint8_t* s, size_t length, uint8_t delimiter, Count& c, uint32_t want,
                    uintptr_t align) noexcept {
    while ((reinterpret_cast<uintptr_t>(s + c.at) & (align - 1)) != 0) {
        if (c.at == length) return false;
        if (s[c.at] == delimiter) {
            if (c.passed + 1 == want) return false;
            ++c.passed;
        }
        ++c.at;
    }
    return true;
}

#if defined(__SSE2__)

// Counts delimiters 256 bytes at a time (sixteen compares summed in byte lanes, at most 16 a
// lane), stopping in front of the block that holds the one that would make `want`; then 16
// bytes at a time up to the vector that holds it. Returns where the count stopped; from there
// fewer than 16 bytes, or a vector holding the wanted delimiter, remain.
Count countVectors(const uint8_t* s, size_t length, uint8_t delimiter, Count c, uint32_t want) noexcept {
    if (!alignTo(s, length, delimiter, c, want, 16)) return c;
    const __m128i d = _mm_set1_epi8(static_cast<char>(delimiter));
    const __m128i zero = _mm_setzero_si128();
    // In 16-byte vectors up to a 256-byte boundary, then in blocks, then in vectors again.
    auto vectors = [&](bool toBlock) noexcept {
        while (length - c.at >= 16 && (!toBlock || (reinterpret_cast<uintptr_t>(s + c.at) & 255) != 0)) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(s + c.at));
            const unsigned inVector = bitCount(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d))));
            if (c.passed + inVector >= want) return false;
            c.passed += inVector;
            c.at += 16;
        }
        return true;
    };
    if (!vectors(true)) return c;
    while (length - c.at >= 256) {
        const auto* p = reinterpret_cast<const __m128i*>(s + c.at);
        __m128i lanes = zero;
        for (int i = 0; i < 16; ++i) lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_load_si128(p + i), d));
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        const auto inBlock = static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        if (c.passed + inBlock >= want) break;
        c.passed += inBlock;
        c.at += 256;
    }
    vectors(false);
    return c;
}

#else

// The portable path: a machine word at a time. A byte of x is zero exactly where the word
// holds the delimiter; ((x & 7F..) + 7F..) | x has its top bit clear exactly at zero bytes (no
// carry crosses a byte), so the count is exact, unlike the borrow trick.
Count countVectors(const uint8_t* s, size_t length, uint8_t delimiter, Count c, uint32_t want) noexcept {
    using Word = uintptr_t;
    if (!alignTo(s, length, delimiter, c, want, sizeof(Word))) return c;
    constexpr Word ones = ~Word{0} / 0xFF;
    constexpr Word low7 = ones * 0x7F;
    constexpr Word top = ones * 0x80;
    const Word pattern = ones * delimiter;
    while (length - c.at >= sizeof(Word)) {
        Word w;
        std::memcpy(&w, s + c.at, sizeof w);
        const Word x = w ^ pattern;
        const Word hits = ~(((x & low7) + low7) | x) & top;
        // One bit a byte at bit 0 of each byte; their sum lands in the top byte.
        const auto inWord = static_cast<uint32_t>(((hits >> 7) * ones) >> (8 * (sizeof(Word) - 1)));
        if (c.passed + inWord >= want) break;
        c.passed += inWord;
        c.at += sizeof(Word);
    }
    return c;
}

#endif

// The position one past the `want`-th delimiter counted from the start of the source, with
// `passed` of them already before position `at`; length + 1 when the source has fewer.
size_t afterDelimiter(const uint8_t* s, size_t length, uint8_t delimiter, Count c, uint32_t want) noexcept {
    c = countVectors(s, length, delimiter, c, want);
    for (; c.at < length; ++c.at)
        if (s[c.at] == delimiter && ++c.passed == want) return c.at + 1;
    return length + 1;
}

}  // namespace

// Passes over k = n - 1 delimiters (an unsigned 16-bit count, so n = 0 asks to pass 65535 of
// them), then finds the next one, which closes the piece. Long pieces are passed with memchr;
// once they are short the delimiters are counted a block at a time. Nothing past the source's
// length is read. Zero bytes in the source are ordinary bytes. The piece goes to retStr straight
// from the source, which copies it, so a piece of any length comes back whole without a buffer
// of the routine's own.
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
    const uint8_t delimiter = delimiterArg != nullptr ? delimiterArg[0] : 0;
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
        const auto at = static_cast<size_t>(static_cast<const uint8_t*>(found) - source);
        const size_t piece = at - start;
        start = at + 1;
        if (piece < shortPiece && passed + 1u != k) {
            start = afterDelimiter(source, length, delimiter, Count{start, 0}, static_cast<uint32_t>(k - passed - 1u));
            if (start > length) {
                result.retStr(noBytes, 0);
                return;
            }
            break;
        }
    }
    const void* close = std::memchr(source + start, delimiter, length - start);
    const size_t end = close != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(close) - source) : length;
    result.retStr(source + start, static_cast<uint16_t>(end - start));
}

}  // namespace boxkit
