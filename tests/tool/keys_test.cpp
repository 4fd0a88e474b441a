// INKEY's keys: the bytes a terminal sends decoded to the script's codes, and --keys.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tool/keys.hpp"

namespace boxkit::tool {
namespace {

TEST(Keys, TerminalBytesDecodeToTheScriptsCodes) {
    struct Case {
        const char* bytes;
        int code;
        size_t length;
    } cases[] = {
        {"a", 'a', 1},          {"\r", key::enter, 1},       {"\n", key::enter, 1},      {"\x7f", key::backspace, 1},
        {"\b", key::backspace, 1}, {"\t", key::tab, 1},      {"\x1b[A", key::up, 3},     {"\x1b[B", key::down, 3},
        {"\x1b[C", key::right, 3}, {"\x1b[D", key::left, 3}, {"\x1bOA", key::up, 3},     {"\x1bOD", key::left, 3},
        {"\x1b[H", key::home, 3},  {"\x1b[F", key::end, 3},  {"\x1bOH", key::home, 3},   {"\x1b[1~", key::home, 4},
        {"\x1b[7~", key::home, 4}, {"\x1b[4~", key::end, 4}, {"\x1b[8~", key::end, 4},   {"\x1b[2~", key::ins, 4},
        {"\x1b[3~", key::del, 4},  {"\x1b[5~", key::pgUp, 4}, {"\x1b[6~", key::pgDn, 4},
        // Modifiers do not change the key; sequences of no key are skipped whole.
        {"\x1b[1;5A", key::up, 6}, {"\x1b[3;2~", key::del, 6}, {"\x1b[15~", -1, 5},     {"\x1b[Z", -1, 3},
        // Esc followed by another key at once: Esc, then that key.
        {"\x1b\x1b[5~", key::esc, 1}, {"\x1bx", key::esc, 1},
        {"ab", 'a', 1},
        // A character in UTF-8 is one key, its code page 437 code; one the PC has none for is
        // skipped whole. A byte that leads no UTF-8 sequence is taken as it is.
        {"\xc3\xa9", 0x82, 2}, {"\xe2\x95\x94x", 0xC9, 3}, {"\xc2\xa0", 0xFF, 2}, {"\xe6\x97\xa5", -1, 3},
        {"\xf0\x9f\x98\x80", -1, 4}, {"\x80", 0x80, 1},
    };
    for (const Case& c : cases) {
        const auto k = decodeKey(c.bytes, false);
        ASSERT_TRUE(k.has_value()) << c.bytes + 1;
        EXPECT_EQ(k->code, c.code) << c.bytes + 1;
        EXPECT_EQ(k->length, c.length) << c.bytes + 1;
    }
}

TEST(Keys, AStartedSequenceWaitsForMoreUnlessNoneCame) {
    for (const char* part : {"\x1b", "\x1b[", "\x1b[5", "\x1bO", "\x1b[1;5"}) {
        EXPECT_FALSE(decodeKey(part, false).has_value()) << part + 1;
        const auto k = decodeKey(part, true);
        ASSERT_TRUE(k.has_value());
        EXPECT_EQ(k->length, std::string_view(part).size()) << "taken whole";
    }
    for (const char* part : {"\xc3", "\xe2\x95"}) {
        EXPECT_FALSE(decodeKey(part, false).has_value()) << "a character cut short waits for the rest";
        EXPECT_EQ(decodeKey(part, true)->code, -1);
    }
    EXPECT_EQ(decodeKey("\x1b", true)->code, key::esc) << "a lone Esc is Esc";
    EXPECT_EQ(decodeKey("\x1b[", true)->code, -1);
    EXPECT_FALSE(decodeKey("", true).has_value());
}

TEST(Keys, TheKeysOptionNamesKeysAndTypesCharacters) {
    struct Case {
        const char* text;
        std::vector<int> keys;
    } cases[] = {
        {"down,down,enter", {key::down, key::down, key::enter}},
        {"ESC,PgUp,pgdn,Home,end,del,ins,tab,backspace", {27, 18, 3, 1, 6, 7, 22, 9, 8}},
        {"up,left,right", {key::up, key::left, key::right}},
        {"y,enter", {'y', 13}},
        {"y,e,s", {'y', 'e', 's'}},
        {"space,comma, ", {' ', ',', ' '}},
        {"e,n,d", {'e', 'n', 'd'}},
        {"1", {'1'}},
        {"\xc3\xa9,\xc3\xbc,x", {130, 129, 'x'}},  // é, ü: their code page 437 codes
        {"\xe2\x96\x91", {0xB0}},                  // ░
    };
    for (const Case& c : cases) EXPECT_EQ(parseKeys(c.text), c.keys) << c.text;
    for (const char* bad : {"", ",", "down,", ",down", "a,,b", "caf\xc3\xa9", "\t", "\xe6\x97\xa5", "\xc3"})
        EXPECT_THROW(parseKeys(bad), std::invalid_argument) << bad;
    // A word that is no key name is a mistaken name, never the letters it spells.
    for (const char* word : {"yes", "pgdown", "f1", "return", "entr", "down,pagedown"}) {
        try {
            parseKeys(word);
            ADD_FAILURE() << word << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("is no key name"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace boxkit::tool
