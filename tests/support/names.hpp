// Names of parameterised test cases, readable and the same in every build: made from what the
// case is about, never from the bytes of its parameter.
#pragma once

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include <boxkit/runtime/numtext.hpp>

namespace boxkit::test {

// Text as a test name (letters, digits and underscores only): letters and digits are kept, a
// minus sign before a digit reads "minus", and every other run of characters is one underscore.
inline std::string testName(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else if (c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            if (!out.empty() && out.back() != '_') out += '_';
            out += "minus";
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "empty" : out;
}

// A number as a test name, in its shortest exact form: 2.9 is "2_9", -0.5 "minus0_5", 1e+300
// "1e_300", an infinity "inf" or "minus_inf", NaN "nan".
inline std::string testName(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "minus_inf";
    char buf[maxDoubleChars];
    const auto end = doubleChars(buf, buf + sizeof buf, x).ptr;
    return testName(std::string_view(buf, static_cast<size_t>(end - buf)));
}

}  // namespace boxkit::test
