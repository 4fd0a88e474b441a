// The events of tests/frontends/events.json through the C interface: for a sample of every kind,
// each boxkit_event carries the fields boxkit_event_fields() names for its op, with the values
// of the JSON trace, and the fields it does not name are 0. Lua, Python and the npm package
// check their own events against the same file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boxkit.h"

namespace {

using json = nlohmann::json;

json sample() {
    std::ifstream in(BOXKIT_FRONTEND_EVENTS);
    return json::parse(in);
}

std::string hex(const char* text, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < len; ++k) {
        out += digits[static_cast<unsigned char>(text[k]) >> 4];
        out += digits[static_cast<unsigned char>(text[k]) & 0xF];
    }
    return out;
}

// Each member of boxkit_event as the JSON trace writes the field it carries, by the field's key.
const std::map<std::string, std::function<json(const boxkit_event&)>> members = {
    {"seg", [](const boxkit_event& e) -> json { return e.segment == BOXKIT_B000 ? "b000" : "b800"; }},
    {"i", [](const boxkit_event& e) -> json { return e.index; }},
    {"ch", [](const boxkit_event& e) -> json { return e.ch; }},
    {"attr", [](const boxkit_event& e) -> json { return e.attr; }},
    {"kind", [](const boxkit_event& e) -> json { return e.wait_kind == BOXKIT_WAIT_RING ? "ring" : "cell"; }},
    {"turns", [](const boxkit_event& e) -> json { return e.turns; }},
    {"n", [](const boxkit_event& e) -> json { return e.printer; }},
    {"bits", [](const boxkit_event& e) -> json { return e.bits; }},
    {"name", [](const boxkit_event& e) -> json { return std::string(e.text, e.len); }},
    {"path", [](const boxkit_event& e) -> json { return hex(e.text, e.len); }},
};

struct Seen {
    std::vector<boxkit_event> events;
    std::vector<std::string> texts;
};

void keep(void* user, const boxkit_event* e) {
    auto* seen = static_cast<Seen*>(user);
    seen->events.push_back(*e);
    seen->texts.emplace_back(e->text != nullptr ? std::string(e->text, e->len) : std::string());
}

TEST(FrontEndEvents, EachCEventCarriesTheFieldsOfItsRow) {
    const json s = sample();
    boxkit_pc* pc = nullptr;
    ASSERT_EQ(boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc), BOXKIT_OK);
    std::vector<uint8_t> printers;
    for (const auto& p : s["printers"]) printers.push_back(p.get<uint8_t>());
    ASSERT_EQ(boxkit_pc_set_printers(pc, printers.data(), printers.size()), BOXKIT_OK);
    Seen seen;
    ASSERT_EQ(boxkit_pc_set_recorder(pc, keep, &seen), BOXKIT_OK);
    const std::string script = s["script"];
    ASSERT_EQ(boxkit_run_script(pc, script.data(), script.size(), "events.bk"), BOXKIT_OK) << boxkit_last_error();
    boxkit_pc_free(pc);

    const json& trace = s["trace"];
    ASSERT_EQ(seen.events.size(), trace.size());
    for (size_t k = 0; k < trace.size(); ++k) {
        boxkit_event e = seen.events[k];
        const char* name = boxkit_event_name(e.op);
        ASSERT_NE(name, nullptr) << "event " << k;
        ASSERT_EQ(trace[k]["op"], name) << "event " << k;
        const char* fields = boxkit_event_fields(e.op);
        ASSERT_NE(fields, nullptr);
        std::istringstream keys(fields);
        std::vector<std::string> named;
        for (std::string key; keys >> key;) named.push_back(key);
        EXPECT_EQ(json(named), s["fields"][name]) << name;
        // The text is read while the callback runs; its copy stands in for it here.
        e.text = seen.texts[k].data();
        for (const auto& [key, read] : members) {
            const bool isNamed = std::find(named.begin(), named.end(), key) != named.end();
            if (isNamed) {
                EXPECT_EQ(read(e), trace[k][key]) << "event " << k << " (" << name << "), field " << key;
            }
        }
        // What its op does not name is 0.
        boxkit_event rest = e;
        for (const std::string& key : named) {
            if (key == "seg") rest.segment = 0;
            if (key == "i") rest.index = 0;
            if (key == "ch") rest.ch = 0;
            if (key == "attr") rest.attr = 0;
            if (key == "kind") rest.wait_kind = 0;
            if (key == "turns") rest.turns = 0;
            if (key == "n") rest.printer = 0;
            if (key == "bits") rest.bits = 0;
            if (key == "name" || key == "path") rest.len = 0;
        }
        rest.op = 0;
        rest.text = nullptr;
        EXPECT_TRUE(rest.segment == 0 && rest.index == 0 && rest.ch == 0 && rest.attr == 0 && rest.wait_kind == 0 &&
                    rest.turns == 0 && rest.printer == 0 && rest.bits == 0 && rest.len == 0)
            << "event " << k << " (" << name << ") carries a field its op does not name";
    }
    // Every key the C event can carry is one this test reads.
    for (const auto& [op, keys] : s["fields"].items())
        for (const std::string key : keys) EXPECT_EQ(members.count(key), 1u) << op << ": " << key;
}

}  // namespace
