// The events a Recorder sees: one table of kinds, one table of fields, and the flat view of one
// event that every recorder takes. Freestanding, as the routines that emit events are.
//
// Every consumer reads these two tables: the JSON trace and its compact form (report/json), the
// C events (capi), Lua's tables, Python's attributes, and through the JSON trace the npm
// package's objects and its TypeScript types (generated at build time). docs/events.md says how
// to add an event.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boxkit {

// The two text-mode video segments: B000h (monochrome, mode 7) and B800h (every other mode).
enum class Segment : uint8_t { B000, B800 };

// The two kinds of busy-wait: between the rings of an opening box, after a cell of a closing box.
enum class WaitKind : uint8_t { Ring, Cell };

// X(field, key, type, c): every field an event can carry, in the order in which each event
// lists its fields. key is the name the JSON trace, Lua and the TypeScript types give it; type
// how it is held and written; c whether the C interface's boxkit_event carries it (Python reads
// that event, so it carries the same). Types: Seg ("b000" or "b800"), Kind ("ring" or "cell"),
// U8, U16, U32 (numbers), Name (text, a JSON string), Bytes (text, JSON hex digits).
#define BOXKIT_EVENT_FIELDS(X)       \
    X(seg, "seg", Seg, true)         \
    X(i, "i", U16, true)             \
    X(ch, "ch", U8, true)            \
    X(attr, "attr", U8, true)        \
    X(kind, "kind", Kind, true)      \
    X(turns, "turns", U32, true)     \
    X(n, "n", U16, true)             \
    X(bits, "bits", U8, true)        \
    X(name, "name", Name, true)      \
    X(line, "line", U32, false)      \
    X(path, "path", Bytes, true)

// X(Op, C, name, fields): every kind of event in the order of its number, which the C
// interface's BOXKIT_EV_C codes are, the name the trace and the front ends give it, and the
// fields it carries (a | of the names above; 0: none).
#define BOXKIT_EVENTS(X)                        \
    /* a routine entered by name; its script line (0 outside a script) */ \
    X(Call, CALL, "call", name | line)          \
    /* a BIOS video mode query */               \
    X(Vidmode, VIDMODE, "vidmode", 0)           \
    /* a store of character and attribute; i is 80 x row + column */ \
    X(Cell, CELL, "cell", seg | i | ch | attr)  \
    /* a store of the attribute alone */        \
    X(Attr, ATTR, "attr", seg | i | attr)       \
    /* a store of the character alone */        \
    X(Char, CHAR, "char", seg | i | ch)         \
    /* a busy-wait of that many turns */        \
    X(Wait, WAIT, "wait", kind | turns)         \
    /* a BIOS equipment list query */           \
    X(Equip, EQUIP, "equip", 0)                 \
    /* a BIOS printer status query of printer n, from 0 */ \
    X(Prnstat, PRNSTAT, "prnstat", n)           \
    /* a DOS change of directory: the path's bytes, without their zero */ \
    X(Chdir, CHDIR, "chdir", path)              \
    /* bits set in the keyboard status byte */  \
    X(Kbor, KBOR, "kbor", bits)

#define BOXKIT_EVENT_OP(op, c, name, fields) op,
enum class EventOp : uint8_t { BOXKIT_EVENTS(BOXKIT_EVENT_OP) };
#undef BOXKIT_EVENT_OP

#define BOXKIT_EVENT_FIELD(field, key, type, c) field,
enum class EventField : uint8_t { BOXKIT_EVENT_FIELDS(BOXKIT_EVENT_FIELD) };
#undef BOXKIT_EVENT_FIELD

enum class EventType : uint8_t { Seg, Kind, U8, U16, U32, Name, Bytes };

struct EventFieldInfo {
    const char* key;
    EventType type;
    bool c;
};

inline constexpr EventFieldInfo eventFieldInfo[] = {
#define BOXKIT_EVENT_FIELD(field, key, type, c) {key, EventType::type, c},
    BOXKIT_EVENT_FIELDS(BOXKIT_EVENT_FIELD)
#undef BOXKIT_EVENT_FIELD
};
inline constexpr size_t eventFieldCount = sizeof eventFieldInfo / sizeof eventFieldInfo[0];

// A set of fields: bit k is field k of the table.
using EventFieldSet = uint16_t;

namespace eventfields {
// The fields by name, as the rows of BOXKIT_EVENTS write them.
#define BOXKIT_EVENT_FIELD(field, key, type, c) \
    inline constexpr EventFieldSet field = EventFieldSet{1} << static_cast<unsigned>(EventField::field);
BOXKIT_EVENT_FIELDS(BOXKIT_EVENT_FIELD)
#undef BOXKIT_EVENT_FIELD

inline constexpr EventFieldSet ofOp[] = {
#define BOXKIT_EVENT_FIELDS_OF(op, c, name, fields) static_cast<EventFieldSet>(fields),
    BOXKIT_EVENTS(BOXKIT_EVENT_FIELDS_OF)
#undef BOXKIT_EVENT_FIELDS_OF
};
}  // namespace eventfields

inline constexpr const char* eventNames[] = {
#define BOXKIT_EVENT_NAME(op, c, name, fields) name,
    BOXKIT_EVENTS(BOXKIT_EVENT_NAME)
#undef BOXKIT_EVENT_NAME
};
inline constexpr size_t eventKinds = sizeof eventNames / sizeof eventNames[0];

// The fields an event of op carries.
constexpr EventFieldSet fieldsOf(EventOp op) noexcept { return eventfields::ofOp[static_cast<size_t>(op)]; }
constexpr bool carries(EventOp op, EventField f) noexcept {
    return (fieldsOf(op) >> static_cast<unsigned>(f) & 1U) != 0;
}

// One event as its emitter hands it over: the op and the fields its row names; every other
// field is 0. text and len are those of the Name or Bytes field, valid during the call only.
// Laid out in 32 bytes, the store's fields in the first 8, as it is made on every store.
struct EventView {
    EventOp op{};
    Segment seg{};
    WaitKind kind{};
    uint8_t ch = 0;
    uint8_t attr = 0;
    uint8_t bits = 0;
    uint16_t i = 0;
    uint16_t n = 0;
    uint32_t turns = 0;
    const char* text = nullptr;
    uint32_t line = 0;
    uint32_t len = 0;
};

// The entry into a routine of that name (len bytes at name), from a script line (0: none).
constexpr EventView callEvent(const char* name, size_t len, uint32_t line) noexcept {
    return {.op = EventOp::Call, .text = name, .line = line, .len = static_cast<uint32_t>(len < 0xFFFFFFFF ? len : 0xFFFFFFFF)};
}

// A numeric field's value (U8, U16, U32; Seg and Kind as their enumerators' numbers).
constexpr uint32_t numberOf(const EventView& e, EventField f) noexcept {
    switch (f) {
        case EventField::seg: return static_cast<uint32_t>(e.seg);
        case EventField::i: return e.i;
        case EventField::ch: return e.ch;
        case EventField::attr: return e.attr;
        case EventField::kind: return static_cast<uint32_t>(e.kind);
        case EventField::turns: return e.turns;
        case EventField::n: return e.n;
        case EventField::bits: return e.bits;
        case EventField::line: return e.line;
        case EventField::name:
        case EventField::path: break;
    }
    return 0;
}

// Sets a numeric field (as numberOf() reads it); v fits the field's type.
constexpr void setNumber(EventView& e, EventField f, uint32_t v) noexcept {
    switch (f) {
        case EventField::seg: e.seg = static_cast<Segment>(v); break;
        case EventField::i: e.i = static_cast<uint16_t>(v); break;
        case EventField::ch: e.ch = static_cast<uint8_t>(v); break;
        case EventField::attr: e.attr = static_cast<uint8_t>(v); break;
        case EventField::kind: e.kind = static_cast<WaitKind>(v); break;
        case EventField::turns: e.turns = v; break;
        case EventField::n: e.n = static_cast<uint16_t>(v); break;
        case EventField::bits: e.bits = static_cast<uint8_t>(v); break;
        case EventField::line: e.line = v; break;
        case EventField::name:
        case EventField::path: break;
    }
}

// The name of an event's kind: "call", "vidmode", "cell", ...
constexpr const char* eventName(EventOp op) noexcept { return eventNames[static_cast<size_t>(op)]; }

// The name of a segment as events give it: "b000" or "b800".
constexpr const char* segmentName(Segment seg) noexcept { return seg == Segment::B000 ? "b000" : "b800"; }

// The name of a busy-wait's kind: "ring" or "cell".
constexpr const char* waitName(WaitKind kind) noexcept { return kind == WaitKind::Ring ? "ring" : "cell"; }

}  // namespace boxkit
