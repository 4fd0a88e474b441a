#include <boxkit/runtime/numtext.hpp>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace boxkit {

namespace {

// A decimal of p significant digits: m * 10^exp10 with 10^(p-1) <= m < 10^p.
struct Decimal {
    uint64_t m = 0;
    int exp10 = 0;
};

uint64_t pow10(int p) noexcept {
    uint64_t v = 1;
    while (p-- > 0) v *= 10;
    return v;
}

// The double nearest to m * 10^exp10, as the C library reads it (exactly, and without a radix
// character, so that no locale changes it).
double readBack(Decimal d) noexcept {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llue%d", static_cast<unsigned long long>(d.m), d.exp10);
    return std::strtod(buf, nullptr);
}

// x (finite, > 0) correctly rounded to p significant digits.
Decimal rounded(double x, int p) noexcept {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, x);
    Decimal d;
    const char* c = buf;
    for (; *c != 'e'; ++c)
        if (*c >= '0' && *c <= '9') d.m = d.m * 10 + static_cast<uint64_t>(*c - '0');
    d.exp10 = std::atoi(c + 1) - (p - 1);
    return d;
}

// The p-digit decimal nearest to x that reads back as x, if there is one: the correctly rounded
// one, or else its neighbour on the other side of x (the nearest p-digit decimal on that side).
bool shortestAt(double x, int p, Decimal& out) noexcept {
    const Decimal near = rounded(x, p);
    const double back = readBack(near);
    if (back == x) {
        out = near;
        return true;
    }
    Decimal other = near;
    const uint64_t low = pow10(p - 1);
    if (back > x) {
        if (other.m == low) {
            other.m = pow10(p) - 1;
            other.exp10 -= 1;
        } else {
            other.m -= 1;
        }
    } else {
        other.m += 1;
        if (other.m == pow10(p)) {
            other.m = low;
            other.exp10 += 1;
        }
    }
    if (readBack(other) != x) return false;
    out = other;
    return true;
}

int digitCount(uint64_t m) noexcept {
    int n = 1;
    while (m >= 10) {
        m /= 10;
        ++n;
    }
    return n;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits kept for the C library to read: enough that the rounding of the digits dropped is
// carried by one nonzero digit after them (a double's rounding boundary has at most 767
// significant decimal digits, or 14 hexadecimal ones).
constexpr size_t keptDecimal = 800;
constexpr size_t keptHex = 20;
constexpr int64_t exponentCap = 1'000'000'000;

}  // namespace

std::to_chars_result doubleChars(char* first, char* last, double x) noexcept {
    char buf[maxDoubleChars];
    char* o = buf;
    if (std::signbit(x)) *o++ = '-';
    const double a = std::fabs(x);
    if (std::isnan(x)) {
        std::memcpy(o, "nan", 3);
        o += 3;
    } else if (std::isinf(x)) {
        std::memcpy(o, "inf", 3);
        o += 3;
    } else if (a == 0) {
        *o++ = '0';
    } else {
        // The fewest digits: whether p digits suffice only grows with p.
        int lo = 1, hi = 17;
        Decimal best;
        shortestAt(a, 17, best);
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            Decimal d;
            if (shortestAt(a, mid, d)) {
                best = d;
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        const int p = digitCount(best.m);
        char digits[24];
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(best.m));
        const int sciExp = best.exp10 + p - 1;
        const int sciLen = p + (p > 1 ? 1 : 0) + 2 + (sciExp >= 100 || sciExp <= -100 ? 3 : 2);
        const int fixedLen = best.exp10 >= 0 ? p + best.exp10 : p + best.exp10 > 0 ? p + 1 : 2 - best.exp10;
        if (fixedLen <= sciLen) {
            if (best.exp10 >= 0) {
                // A whole number: its exact digits.
                o += std::snprintf(o, static_cast<size_t>(buf + sizeof buf - o), "%.0f", a);
            } else if (p + best.exp10 > 0) {
                const int whole = p + best.exp10;
                std::memcpy(o, digits, static_cast<size_t>(whole));
                o += whole;
                *o++ = '.';
                std::memcpy(o, digits + whole, static_cast<size_t>(p - whole));
                o += p - whole;
            } else {
                *o++ = '0';
                *o++ = '.';
                for (int z = 0; z < -(p + best.exp10); ++z) *o++ = '0';
                std::memcpy(o, digits, static_cast<size_t>(p));
                o += p;
            }
        } else {
            *o++ = digits[0];
            if (p > 1) {
                *o++ = '.';
                std::memcpy(o, digits + 1, static_cast<size_t>(p - 1));
                o += p - 1;
            }
            o += std::snprintf(o, 8, "e%c%02d", sciExp < 0 ? '-' : '+', sciExp < 0 ? -sciExp : sciExp);
        }
    }
    const size_t n = static_cast<size_t>(o - buf);
    if (static_cast<size_t>(last - first) < n) return {last, std::errc::value_too_large};
    std::memcpy(first, buf, n);
    return {first + n, std::errc()};
}

std::from_chars_result charsDouble(const char* first, const char* last, double& out,
                                   std::chars_format format) noexcept {
    const bool hex = format == std::chars_format::hex;
    const size_t kept = hex ? keptHex : keptDecimal;
    const auto digitOf = [hex](char c) { return hex ? hexValue(c) : isDigit(c) ? c - '0' : -1; };

    // The significant digits (leading zeros dropped, at most kept of them, then one nonzero
    // digit for any nonzero digits dropped), and the power of the base's digit of the last one.
    char buf[keptDecimal + 48];
    char* o = buf;
    if (hex) {
        *o++ = '0';
        *o++ = 'x';
    }
    size_t taken = 0;
    bool sticky = false, any = false;
    int64_t shift = 0;  // digits after the point minus digits dropped after the kept ones
    const char* c = first;
    const auto digits = [&](bool fraction) {
        for (; c != last && digitOf(*c) >= 0; ++c) {
            any = true;
            if (fraction) ++shift;
            if (taken == 0 && *c == '0') continue;
            if (taken < kept) {
                *o++ = *c;
                ++taken;
            } else {
                --shift;
                if (*c != '0') sticky = true;
            }
        }
    };
    digits(false);
    if (c != last && *c == '.') {
        const char* point = c;
        ++c;
        digits(true);
        if (!any) c = point;
    }
    if (!any) return {first, std::errc::invalid_argument};
    if (sticky) {
        *o++ = '1';
        ++shift;
    }

    // The exponent, if one follows in full.
    int64_t exponent = 0;
    const char mark = hex ? 'p' : 'e';
    if (c != last && (*c == mark || *c == mark - ('a' - 'A'))) {
        const char* e = c + 1;
        bool negative = false;
        if (e != last && (*e == '+' || *e == '-')) negative = *e++ == '-';
        if (e != last && isDigit(*e)) {
            for (; e != last && isDigit(*e); ++e)
                if (exponent < exponentCap) exponent = exponent * 10 + (*e - '0');
            if (negative) exponent = -exponent;
            c = e;
        }
    }

    if (taken == 0 && !sticky) {
        out = 0;
        return {c, std::errc()};
    }
    const int64_t scale = hex ? exponent - 4 * shift : exponent - shift;
    std::snprintf(o, 24, "%c%lld", hex ? 'p' : 'e', static_cast<long long>(scale));
    const double v = std::strtod(buf, nullptr);
    if (std::isinf(v) || v == 0) return {c, std::errc::result_out_of_range};
    out = v;
    return {c, std::errc()};
}

}  // namespace boxkit
