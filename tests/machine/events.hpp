// Trace events of the machine services, written short.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/trace.hpp"

namespace boxkit::test {

inline Event kbor(int bits) { return {.op = Event::Op::Kbor, .i = static_cast<uint16_t>(bits)}; }
inline Event chdir(std::string_view path) { return {.op = Event::Op::Chdir, .text = std::string(path)}; }
inline Event equip() { return {.op = Event::Op::Equip}; }
inline Event prnstat(int n) { return {.op = Event::Op::Prnstat, .i = static_cast<uint16_t>(n)}; }

}  // namespace boxkit::test
