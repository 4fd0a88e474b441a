// The Lua 5.4 module `boxkit`: machines as userdata, the routines and the script's builtins as
// their methods, and a default PC behind the module's own functions. The machine context does
// the work: it builds the machine, checks a call's values against its limits, claims the
// machine for the call and runs it; this file converts Lua's values and presents results.
//
// Lua raises errors with longjmp, so nothing here raises while a C++ object with a destructor
// is alive in its frame: the work is done in an inner scope that keeps a failure's message in
// the PC, and the error is raised after it. Callbacks run under lua_pcall; their first error is
// kept and raised once the call has returned.
//
// The module links the C++ libraries statically, so the library it runs is always the one it
// was built with: there is no separate library whose version could disagree.
#include <lauxlib.h>
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/context/machine.hpp>
#include <boxkit/context/values.hpp>
#include <boxkit/pc/pc.hpp>
#include <boxkit/runtime/shown.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/screen/textscreen.hpp>
#include <boxkit/script/builtins.hpp>

#ifndef BOXKIT_VERSION
#define BOXKIT_VERSION "unknown"
#endif

namespace boxkit::lua {

namespace {

constexpr const char* pcType = "boxkit.pc";
constexpr const char* refType = "boxkit.ref";
constexpr const char* dateType = "boxkit.date";
constexpr const char* blockType = "boxkit.block";
constexpr const char* errorType = "boxkit.error";
constexpr const char* optionsType = "boxkit.options";
// A small call, laid out on the C stack in one pass: at most this many arguments, elements in
// all, and arrays nested this deep.
constexpr int localArgs = 16;
constexpr int localElements = 64;
constexpr int localDepth = 8;

struct Date {
    int32_t year, month, day;
};

// The PC userdata's user values: its callbacks, and the first error one of them raised
// during the running call.
enum Slot : int { WaitSlot = 1, EventSlot, SleepSlot, KeySlot, ErrorSlot, slotCount = ErrorSlot };

// What a callback is told, made into Lua values inside the protected call.
struct News {
    Slot slot;
    const EventView* event = nullptr;  // EventSlot
    WaitKind kind = WaitKind::Ring;    // WaitSlot
    uint32_t turns = 0;                // WaitSlot
    uint64_t ms = 0;                   // SleepSlot
    int key = 0;                       // KeySlot: what the key callback answered
};

struct LuaPc;
void tell(LuaPc& p, News& news) noexcept;

// Hands the routines' operations to the PC's event callback.
class LuaRecorder final : public Recorder {
public:
    explicit LuaRecorder(LuaPc& p) : p_(p) {}
    void record(const EventView& e) noexcept override {
        News news{.slot = EventSlot, .event = &e};
        tell(p_, news);
    }

private:
    LuaPc& p_;
};

// One PC of the module.
struct LuaPc {
    std::unique_ptr<Machine> machine;
    ValueCheck check;
    ArgLayout layout;
    LuaRecorder recorder{*this};
    std::vector<Value> builtinArgs;
    Value builtinResult;
    Status status = Status::Ok;  // a failure's status and message, raised once the scope is left
    std::string message;
    lua_State* L = nullptr;  // during a call: its state and this PC's index in it, for callbacks
    int self = 0;
    bool closed = false;
    bool callbackFailed = false;  // a callback raised during the call; its error value is kept

    // Keeps a failure; cannot throw (a message that does not fit is dropped).
    void fail(Status s, const char* what) noexcept {
        status = s;
        try {
            message = what;
        } catch (...) {
            message.clear();
        }
    }
    void release() noexcept {
        machine.reset();
        layout.release();
        check = ValueCheck();
        builtinArgs = {};
        builtinResult = Value();
        closed = true;
    }
};

// ---- errors -------------------------------------------------------------------------------

// The statuses by the C interface's names, BOXKIT_ERR_ left off, by code.
const char* nameOf(Status s) { return statusName(static_cast<int>(s)); }

// Raises a boxkit.error: {status = "NAME", code = number, message = "boxkit: ..."}, whose
// tostring is the message.
[[noreturn]] void raise(lua_State* L, Status status, const char* prefix, std::string_view message) {
    lua_createtable(L, 0, 3);
    lua_pushstring(L, nameOf(status));
    lua_setfield(L, -2, "status");
    lua_pushinteger(L, static_cast<lua_Integer>(status));
    lua_setfield(L, -2, "code");
    lua_pushstring(L, prefix);
    lua_pushlstring(L, message.data(), message.size());
    lua_concat(L, 2);
    lua_setfield(L, -2, "message");
    luaL_setmetatable(L, errorType);
    lua_error(L);
    std::abort();  // not reached: lua_error does not return
}

// Raises the failure the PC keeps, its message after "boxkit: NAME: ".
[[noreturn]] void raiseKept(lua_State* L, LuaPc& p, std::string_view name) {
    lua_pushliteral(L, "boxkit: ");
    lua_pushlstring(L, name.data(), name.size());
    lua_pushliteral(L, ": ");
    lua_concat(L, 3);
    raise(L, p.status, lua_tostring(L, -1), p.message);
}

// Raises a boxkit.error BadArgument for a misuse of the module, its message formatted as
// lua_pushfstring formats.
[[noreturn]] void misuse(lua_State* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    lua_pushvfstring(L, format, args);
    va_end(args);
    raise(L, Status::BadArgument, "", lua_tostring(L, -1));
}

int errorToString(lua_State* L) {
    lua_getfield(L, 1, "message");
    return 1;
}

// ---- Lua values as the views the routines read --------------------------------------------

// What a walk over a call's values needs at hand: the keys it reads and the metatables it
// compares, the first upvalues of every function that calls (see pushWalkUpvalues), so that the
// walk itself allocates nothing and runs no metamethod (every read is raw), and so cannot raise.
constexpr int walkUpvalues = 4;

void pushWalkUpvalues(lua_State* L) {
    lua_pushliteral(L, "n");
    lua_pushliteral(L, "value");
    luaL_getmetatable(L, refType);
    luaL_getmetatable(L, dateType);
}

struct Walk {
    lua_State* L;
    int n, value, ref, date;  // pseudo-indices

    static Walk of(lua_State* L) {
        return Walk{L, lua_upvalueindex(1), lua_upvalueindex(2), lua_upvalueindex(3), lua_upvalueindex(4)};
    }
    bool is(int idx, int meta) const {
        if (!lua_getmetatable(L, idx)) return false;
        const bool same = lua_rawequal(L, -1, meta) != 0;
        lua_pop(L, 1);
        return same;
    }
    bool isRef(int idx) const { return lua_type(L, idx) == LUA_TTABLE && is(idx, ref); }
    // Pushes the value of the ref at idx; a ref held in a ref is no value of a listed type.
    void pushRefValue(int idx) const {
        lua_pushvalue(L, value);
        lua_rawget(L, idx);
        if (isRef(-1)) {
            lua_pop(L, 1);
            lua_pushlightuserdata(L, nullptr);
        }
    }
    // An array's length: t.n when it is a whole number of at least 0, else #t. No other key is
    // looked at. Leaves t.n on the stack unless pop.
    lua_Integer length(int idx, bool pop = true) const {
        lua_pushvalue(L, n);
        int whole = 0;
        lua_Integer len = lua_rawget(L, idx) == LUA_TNUMBER ? lua_tointegerx(L, -1, &whole) : -1;
        if (pop) lua_pop(L, 1);
        return whole && len >= 0 ? len : static_cast<lua_Integer>(lua_rawlen(L, idx));
    }
};

// Walks the value at idx (an absolute index) as the check sees it: strings, arrays and their
// elements. Throws std::bad_alloc.
bool measure(const Walk& w, ValueCheck& check, int idx, int depth) {
    lua_State* L = w.L;
    switch (lua_type(L, idx)) {
        case LUA_TSTRING: return check.string(lua_rawlen(L, idx));
        case LUA_TTABLE: {
            if (w.is(idx, w.ref)) {
                w.pushRefValue(idx);
                const bool ok = measure(w, check, lua_gettop(L), depth);
                lua_pop(L, 1);
                return ok;
            }
            const lua_Integer n = w.length(idx);
            if (!check.array(static_cast<size_t>(n), depth)) return false;
            for (lua_Integer k = 1; k <= n; ++k) {
                lua_rawgeti(L, idx, k);
                check.enter(static_cast<size_t>(k));
                const bool ok = measure(w, check, lua_gettop(L), depth + 1);
                check.leave();
                lua_pop(L, 1);
                if (!ok) return false;
            }
            return true;
        }
        default: return true;
    }
}

// The view of a value that is neither a table nor a userdata; false for those. A string is
// read in place.
bool scalarView(lua_State* L, int idx, int type, Arg& view) {
    view = Arg{};
    switch (type) {
        case LUA_TBOOLEAN:
            view.type = LOGICAL;
            view.i = lua_toboolean(L, idx);
            return true;
        case LUA_TNUMBER: {
            view.type = NUMERIC;
            if (lua_isinteger(L, idx)) {
                const lua_Integer v = lua_tointeger(L, idx);
                if (v >= INT32_MIN && v <= INT32_MAX) {
                    view.i = static_cast<int32_t>(v);
                    return true;
                }
            }
            view.flags = Arg::isDouble;
            view.d = lua_tonumber(L, idx);
            return true;
        }
        case LUA_TSTRING: {
            size_t len = 0;
            view.type = CHARACTER;
            view.bytes = reinterpret_cast<const uint8_t*>(lua_tolstring(L, idx, &len));
            view.len = static_cast<uint16_t>(len);
            return true;
        }
        case LUA_TTABLE:
        case LUA_TUSERDATA: return false;
        default: return true;  // nil; functions, threads, light userdata: no listed type
    }
}

// Where a walk lays values out. Into the PC's layout, for a call the check passed: strings
// inside arrays copied (a callback could drop them during the call), each element popped.
struct IntoLayout {
    static constexpr bool small = false;
    ArgLayout& layout;
    Arg* elements(lua_Integer n, int) { return layout.elements(static_cast<size_t>(n)); }
    const uint8_t* bytes(const uint8_t* b, size_t len, bool onStack) { return onStack ? b : layout.copy(b, len); }
};

// Views on the C stack for a small call: what tables hold stays on the Lua stack until the call
// returns, so strings are read in place; no room, a deeper array or a longer string than a
// call takes ends the walk, and the general path checks the call.
struct IntoLocal {
    static constexpr bool small = true;
    union {
        Arg views[localArgs + localElements];
    };
    size_t used = 0;
    bool ref = false;  // the argument laid out last was a ref
    IntoLocal() noexcept {}
    Arg* elements(lua_Integer n, int depth) {
        if (depth > localDepth || n > static_cast<lua_Integer>(std::size(views) - used)) return nullptr;
        used += static_cast<size_t>(n);
        return views + used - n;
    }
    const uint8_t* bytes(const uint8_t* b, size_t, bool) { return b; }
};

// Lays the value at idx (absolute) of that type out into view; false only for IntoLocal.
template <class Into>
bool layOut(const Walk& w, Into& into, int idx, int type, Arg& view, int depth, bool onStack) {
    lua_State* L = w.L;
    if (scalarView(L, idx, type, view)) {
        if (type != LUA_TSTRING) return true;
        if (Into::small && lua_rawlen(L, idx) > Limits::maxString) return false;
        view.bytes = into.bytes(view.bytes, view.len, onStack);
        return true;
    }
    if (type == LUA_TUSERDATA) {
        if (w.is(idx, w.date)) {
            const auto* d = static_cast<const Date*>(lua_touserdata(L, idx));
            view.type = DATE;
            view.i = packDate(d->year, d->month, d->day);
        }
        return true;  // any other userdata: no listed type
    }
    bool ok = true;
    if (w.is(idx, w.ref)) {
        if constexpr (Into::small) into.ref = into.ref || depth == 1;
        w.pushRefValue(idx);
        ok = layOut(w, into, lua_gettop(L), lua_type(L, -1), view, depth, false);
        if (!Into::small) lua_pop(L, 1);
        return ok;
    }
    const lua_Integer n = w.length(idx, !Into::small);
    Arg* elems = into.elements(n, depth);
    if (elems == nullptr) return false;
    view.type = ARRAY;
    view.len = static_cast<uint16_t>(n);
    view.elems = elems;
    for (lua_Integer k = 1; k <= n && ok; ++k) {
        const int t = lua_rawgeti(L, idx, k);
        ok = layOut(w, into, lua_gettop(L), t, elems[k - 1], depth + 1, false);
        if (!Into::small) lua_pop(L, 1);
    }
    return ok;
}

// ---- results ------------------------------------------------------------------------------

void pushDate(lua_State* L, int32_t year, int32_t month, int32_t day) {
    auto* d = static_cast<Date*>(lua_newuserdatauv(L, sizeof(Date), 0));
    *d = Date{year, month, day};
    luaL_setmetatable(L, dateType);
}

void pushValue(lua_State* L, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Nil: lua_pushnil(L); break;
        case Value::Kind::Character: lua_pushlstring(L, v.bytes().data(), v.bytes().size()); break;
        case Value::Kind::Numeric:
            if (v.isDouble())
                lua_pushnumber(L, v.asDouble());
            else
                lua_pushinteger(L, v.asInt());
            break;
        case Value::Kind::Logical: lua_pushboolean(L, v.asLogical()); break;
        case Value::Kind::Date: pushDate(L, v.year(), v.month(), v.day()); break;
        case Value::Kind::Array: {
            const auto& elems = v.elements();
            luaL_checkstack(L, 4, "arrays nested too deep");
            lua_createtable(L, static_cast<int>(elems.size()), 1);
            for (size_t k = 0; k < elems.size(); ++k) {
                pushValue(L, elems[k]);
                lua_rawseti(L, -2, static_cast<lua_Integer>(k) + 1);
            }
            // The count, so that nil elements survive a round trip.
            lua_pushinteger(L, static_cast<lua_Integer>(elems.size()));
            lua_setfield(L, -2, "n");
            break;
        }
        case Value::Kind::Block:
            luaL_getmetatable(L, blockType);
            lua_getfield(L, -1, "value");
            lua_remove(L, -2);
            break;
    }
}

void pushResult(lua_State* L, const FixedResult& r) {
    switch (r.kind()) {
        case FixedResult::Kind::Nil: lua_pushnil(L); break;
        case FixedResult::Kind::Integer: lua_pushinteger(L, r.scalar()); break;
        case FixedResult::Kind::Logical: lua_pushboolean(L, r.scalar()); break;
        case FixedResult::Kind::Character:
            lua_pushlstring(L, reinterpret_cast<const char*>(r.bytes()), r.length());
            break;
    }
}

// ---- callbacks ----------------------------------------------------------------------------

// Under lua_pcall: upvalue-free, argument 1 the news, 2 the callback. Makes the news into Lua
// values and calls the callback with them.
int deliver(lua_State* L) {
    auto* n = static_cast<News*>(lua_touserdata(L, 1));
    const auto pushName = [L](std::string_view name) { lua_pushlstring(L, name.data(), name.size()); };
    switch (n->slot) {
        case WaitSlot:
            pushName(waitName(n->kind));
            lua_pushinteger(L, n->turns);
            lua_call(L, 2, 0);
            return 0;
        case SleepSlot:
            lua_pushinteger(L, static_cast<lua_Integer>(n->ms));
            lua_call(L, 1, 0);
            return 0;
        case KeySlot: {
            lua_call(L, 0, 1);
            int isInt = 0;
            const lua_Integer key = lua_tointegerx(L, -1, &isInt);
            if (isInt && key >= 0 && key <= 0xFFFF)
                n->key = static_cast<int>(key);
            else if (lua_toboolean(L, -1))
                return luaL_error(L, "boxkit: the key callback gives a key code from 0 to 65535 or nil, not %s",
                                  luaL_tolstring(L, -1, nullptr));
            return 0;
        }
        default: break;
    }
    // An event: a table of its op and the fields its row names that the C event carries too.
    const EventView& e = *n->event;
    lua_createtable(L, 0, 5);
    pushName(eventName(e.op));
    lua_setfield(L, -2, "op");
    for (size_t k = 0; k < eventFieldCount; ++k) {
        const auto f = static_cast<EventField>(k);
        if (!carries(e.op, f) || !eventFieldInfo[k].c) continue;
        switch (eventFieldInfo[k].type) {
            case EventType::Seg: pushName(segmentName(e.seg)); break;
            case EventType::Kind: pushName(waitName(e.kind)); break;
            case EventType::U8:
            case EventType::U16:
            case EventType::U32: lua_pushinteger(L, numberOf(e, f)); break;
            case EventType::Name:
            case EventType::Bytes: lua_pushlstring(L, e.text, e.len); break;
        }
        lua_setfield(L, -2, eventFieldInfo[k].key);
    }
    lua_call(L, 1, 0);
    return 0;
}

// Tells the PC's callback of the news, during a call. The first error a callback raises is
// kept, to be raised once the call has returned; the call runs to its end all the same.
void tell(LuaPc& p, News& news) noexcept {
    lua_State* L = p.L;
    if (L == nullptr || !lua_checkstack(L, 8)) return;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, deliver);
    lua_pushlightuserdata(L, &news);
    lua_getiuservalue(L, p.self, news.slot);
    // The flag, not the slot, tells that a callback failed: error(nil) raises nil.
    if (lua_pcall(L, 2, 0, 0) != LUA_OK && !p.callbackFailed) {
        p.callbackFailed = true;
        lua_setiuservalue(L, p.self, ErrorSlot);
    }
    lua_settop(L, top);
}

// After a call: pushes the error a callback raised during it and clears it; false when none.
bool takeCallbackError(lua_State* L, LuaPc& p, int self) {
    if (!p.callbackFailed) return false;
    p.callbackFailed = false;
    lua_getiuservalue(L, self, ErrorSlot);
    lua_pushnil(L);
    lua_setiuservalue(L, self, ErrorSlot);
    return true;
}

// Installs the callback at fnIdx (a function, or nil for none) in slot of the PC at pcIdx.
// Raises a boxkit.error Busy during a call of the PC.
void setCallback(lua_State* L, LuaPc& p, int pcIdx, Slot slot, int fnIdx, const char* what) {
    const bool on = !lua_isnil(L, fnIdx);
    bool failed = false;
    {
        try {
            LuaPc* self = &p;
            Machine& m = *p.machine;
            switch (slot) {
                case WaitSlot:
                    if (on)
                        m.setWaitHandler([self](WaitKind kind, uint32_t turns) {
                            News n{.slot = WaitSlot, .kind = kind, .turns = turns};
                            tell(*self, n);
                        });
                    else
                        m.setWaitHandler({});
                    break;
                case SleepSlot:
                    if (on)
                        m.setSleepHandler([self](uint64_t ms) {
                            News n{.slot = SleepSlot, .ms = ms};
                            tell(*self, n);
                        });
                    else
                        m.setSleepHandler({});
                    break;
                case KeySlot:
                    if (on)
                        m.setKeyHandler([self] {
                            News n{.slot = KeySlot};
                            tell(*self, n);
                            return n.key;
                        });
                    else
                        m.setKeyHandler({});
                    break;
                default: {
                    const Machine::Claim claim(m);  // no change of recorder during a call
                    m.attach(on ? &p.recorder : nullptr);
                    break;
                }
            }
        } catch (...) {
            const Failure f = currentFailure();
            p.fail(f.status, f.message);
            failed = true;
        }
    }
    if (failed) raiseKept(L, p, what);
    lua_pushvalue(L, fnIdx);
    lua_setiuservalue(L, pcIdx, slot);
}

// ---- calls --------------------------------------------------------------------------------

// Runs the routine on the views laid out, under the claim taken; the PC's callbacks see L.
void runClaimed(lua_State* L, LuaPc& p, const Machine::Claim& claim, const Callee& c, const Arg* args,
                uint16_t count, int self) noexcept {
    p.L = L;
    p.self = self;
    p.machine->invoke(claim, c.routine, c.name, args, count);
    p.L = nullptr;
}

// The arguments first..top of a call in general: each pushed again above a Walk, a ref as its
// value, so that every argument has a slot of its own. More arguments than a call takes are
// refused by the check before anything is pushed. Returns the index of the first.
int pushArguments(lua_State* L, const Walk& w, int first, int top) {
    if (top - first + 1 > static_cast<int>(Limits::maxArgs)) return first;
    // The walk holds an element and a ref's value at each depth at most.
    if (!lua_checkstack(L, top - first + 1 + 2 * Limits::maxDepth + 16))
        raise(L, Status::NoMemory, "boxkit: ", "out of memory");
    const int base = lua_gettop(L) + 1;
    for (int k = first; k <= top; ++k) {
        if (w.isRef(k))
            w.pushRefValue(k);
        else
            lua_pushvalue(L, k);
    }
    return base;
}

// Checks the count values at base.. and lays them out in the PC's layout, strings on the stack
// in place when inPlace. False, with the refusal kept in the PC, for values past a limit.
// Throws std::bad_alloc.
bool checkAndLayOut(const Walk& w, LuaPc& p, int base, int count, bool inPlace) {
    lua_State* L = w.L;
    ValueCheck& check = p.check;
    bool ok = check.start(static_cast<size_t>(count));
    size_t onStack = 0;  // string bytes read in place, which the check counts all the same
    for (int k = 0; k < count && ok; ++k) {
        check.enter(static_cast<size_t>(k) + 1);
        ok = measure(w, check, base + k, 1);
        check.leave();
        if (inPlace && lua_type(L, base + k) == LUA_TSTRING) onStack += lua_rawlen(L, base + k) + 1;
    }
    if (!ok) {
        p.fail(check.status(), check.message().c_str());
        return false;
    }
    p.layout.reset(static_cast<size_t>(count), check.values(), check.bytes() - onStack);
    IntoLayout into{p.layout};
    for (int k = 0; k < count; ++k) layOut(w, into, base + k, lua_type(L, base + k), p.layout.args()[k], 1, inPlace);
    return true;
}

// The Lua values at first..top as a routine's or builtin's arguments, any of them: checked
// first, laid out only then, under the claim. Pushes the result.
int callGeneral(lua_State* L, LuaPc& p, const Callee& c, int first, int self) {
    const int top = lua_gettop(L);
    const int count = top - first + 1;
    const Walk w = Walk::of(L);
    const int base = pushArguments(L, w, first, top);
    bool failed = false;
    bool named = false;  // a builtin's own refusal, which names it
    {
        try {
            const Machine::Claim claim(*p.machine);
            if (!checkAndLayOut(w, p, base, count, c.routine != nullptr)) {
                failed = true;
            } else if (c.routine != nullptr) {
                Arg* args = p.layout.args();
                for (int k = 0; k < count; ++k)
                    if (w.isRef(first + k)) args[k].flags = static_cast<uint16_t>(args[k].flags | BYREF);
                runClaimed(L, p, claim, c, args, p.layout.count(), self);
            } else {
                p.builtinArgs.clear();
                for (int k = 0; k < count; ++k) p.builtinArgs.push_back(Value::of(p.layout.args()[k]));
                p.L = L;
                p.self = self;
                named = true;  // what fails from here on is the builtin's (nothing after it can)
                p.builtinResult = p.machine->invokeBuiltin(claim, *c.builtin, p.builtinArgs);
                p.L = nullptr;
            }
        } catch (...) {
            const Failure f = currentFailure();
            p.fail(f.status, f.message);
            failed = true;
        }
        p.L = nullptr;
    }
    lua_settop(L, top);
    if (takeCallbackError(L, p, self)) return lua_error(L);
    if (failed && named) raise(L, p.status, "boxkit: ", p.message);
    if (failed) raiseKept(L, p, c.name);
    if (c.routine != nullptr)
        pushResult(L, p.machine->result());  // a ref keeps its value: no routine writes through one
    else
        pushValue(L, p.builtinResult);
    return 1;
}

// A routine's call. A few arguments holding few values (the common call) are laid out in one
// pass on the C stack, within every limit; anything else takes the general path.
int callRoutine(lua_State* L, LuaPc& p, const Callee& c, int first, int self) {
    const int top = lua_gettop(L);
    const int count = top - first + 1;
    if (count > localArgs) return callGeneral(L, p, c, first, self);
    IntoLocal local;
    local.used = static_cast<size_t>(count);
    const Walk w = Walk::of(L);
    bool stack = false;  // room made on the Lua stack for what tables hold
    for (int k = 0; k < count; ++k) {
        const int type = lua_type(L, first + k);
        if (type == LUA_TTABLE && !stack) {
            // What tables hold stays: each element, each table's n and each ref's value at most.
            if (!lua_checkstack(L, 4 * (localArgs + localElements))) return callGeneral(L, p, c, first, self);
            stack = true;
        }
        local.ref = false;
        if (!layOut(w, local, first + k, type, local.views[k], 1, true)) {
            lua_settop(L, top);
            return callGeneral(L, p, c, first, self);
        }
        if (local.ref) local.views[k].flags |= BYREF;
    }
    bool busy = false;
    {
        try {
            const Machine::Claim claim(*p.machine);
            runClaimed(L, p, claim, c, local.views, static_cast<uint16_t>(count), self);
        } catch (...) {
            const Failure f = currentFailure();
            p.fail(f.status, f.message);
            busy = true;
        }
    }
    lua_settop(L, top);
    if (busy) raiseKept(L, p, c.name);
    if (takeCallbackError(L, p, self)) return lua_error(L);
    pushResult(L, p.machine->result());
    return 1;
}

int callCallee(lua_State* L, LuaPc& p, const Callee& c, int first, int self) {
    return c.routine != nullptr ? callRoutine(L, p, c, first, self) : callGeneral(L, p, c, first, self);
}

// ---- PCs ----------------------------------------------------------------------------------

// The PC at idx, open; raises a Lua error for anything else.
LuaPc& openPc(lua_State* L, int idx) {
    auto* p = static_cast<LuaPc*>(luaL_checkudata(L, idx, pcType));
    if (p->closed) raise(L, Status::BadArgument, "boxkit: ", "the PC is closed");
    return *p;
}

// The PC at idx when it is one (its metatable the upvalue at meta) and open; raises otherwise.
LuaPc& methodPc(lua_State* L, int idx, int meta) {
    auto* p = static_cast<LuaPc*>(lua_touserdata(L, idx));
    bool same = false;
    if (p != nullptr && lua_getmetatable(L, idx)) {
        same = lua_rawequal(L, -1, meta) != 0;
        lua_pop(L, 1);
    }
    if (!same || p->closed) return openPc(L, idx);  // raises the error that fits
    return *p;
}

// Past the walk's: the callee, then the PCs' metatable or the default PC.
constexpr int calleeUpvalue = walkUpvalues + 1;
constexpr int pcUpvalue = walkUpvalues + 2;

const Callee& upvalueCallee(lua_State* L) {
    return *static_cast<const Callee*>(lua_touserdata(L, lua_upvalueindex(calleeUpvalue)));
}

// pc:NAME(...): after the walk's upvalues the callee and the PCs' metatable.
int calleeMethod(lua_State* L) {
    LuaPc& p = methodPc(L, 1, lua_upvalueindex(pcUpvalue));
    return callCallee(L, p, upvalueCallee(L), 2, 1);
}

// boxkit.NAME(...): after the walk's upvalues the callee and the default PC.
int calleeFunction(lua_State* L) {
    LuaPc& p = openPc(L, lua_upvalueindex(pcUpvalue));
    return callCallee(L, p, upvalueCallee(L), 1, lua_upvalueindex(pcUpvalue));
}

// pc:call(name, ...): a routine or builtin by name, in any case.
int callByName(lua_State* L, LuaPc& p, int nameIdx, int self) {
    size_t len = 0;
    const char* name = luaL_checklstring(L, nameIdx, &len);
    const Callee* c = findCallee(std::string_view(name, len));
    if (c == nullptr) {
        try {
            p.fail(Status::UnknownName, unknownCallee(std::string_view(name, len)).what());
        } catch (...) {
            p.fail(Status::UnknownName, "unknown routine");
        }
        raise(L, p.status, "boxkit: ", p.message);
    }
    return callCallee(L, p, *c, nameIdx + 1, self);
}

int pcCall(lua_State* L) { return callByName(L, openPc(L, 1), 2, 1); }
// boxkit.call(name, ...): after the walk's upvalues the default PC.
int moduleCall(lua_State* L) {
    const int self = lua_upvalueindex(walkUpvalues + 1);
    return callByName(L, openPc(L, self), 1, self);
}

// pc:run_script(source [, name]): a whole script on this PC, as `boxkit run` runs it.
int pcRunScript(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    size_t len = 0;
    const char* source = luaL_checklstring(L, 2, &len);
    const char* file = luaL_optstring(L, 3, "<script>");
    bool failed = false;
    {
        try {
            const Machine::Claim claim(*p.machine);
            p.L = L;
            p.self = 1;
            p.machine->runScript(claim, std::string_view(source, len), file);
            p.L = nullptr;
        } catch (...) {
            p.L = nullptr;
            const Failure f = currentFailure();
            p.fail(f.status, f.message);
            failed = true;
        }
    }
    if (takeCallbackError(L, p, 1)) return lua_error(L);
    if (failed) raise(L, p.status, "boxkit: ", p.message);
    return 0;
}

// The segment a screen method names, or the current mode's.
bool segmentArg(lua_State* L, int idx, LuaPc& p, Segment& seg) {
    if (lua_isnoneornil(L, idx)) {
        seg = segmentFor(p.machine->sim().mode());
        return true;
    }
    const char* s = luaL_checkstring(L, idx);
    if (std::strcmp(s, "b800") == 0 || std::strcmp(s, "B800") == 0) seg = Segment::B800;
    else if (std::strcmp(s, "b000") == 0 || std::strcmp(s, "B000") == 0) seg = Segment::B000;
    else return false;
    return true;
}

// pc:screen([segment]): the 4000 bytes, character and attribute a cell.
int pcScreen(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    Segment seg{};
    if (!segmentArg(L, 2, p, seg)) return luaL_argerror(L, 2, "a segment is \"b800\" or \"b000\"");
    lua_pushlstring(L, reinterpret_cast<const char*>(p.machine->sim().screen(seg)), screenBytes);
    return 1;
}

// pc:text([charset [, segment]]): the screen as text, "utf8" (the default) or "ascii".
int pcText(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    const char* charset = luaL_optstring(L, 2, "utf8");
    Segment seg{};
    if (!segmentArg(L, 3, p, seg)) return luaL_argerror(L, 3, "a segment is \"b800\" or \"b000\"");
    const bool ascii = std::strcmp(charset, "ascii") == 0;
    if (!ascii && std::strcmp(charset, "utf8") != 0) return luaL_argerror(L, 2, "a charset is \"utf8\" or \"ascii\"");
    bool ok = false;
    {
        try {
            p.message = screenText(p.machine->sim().screen(seg), ascii ? Charset::Ascii : Charset::Utf8);
            ok = true;
        } catch (...) {
            const Failure f = currentFailure();
            p.fail(f.status, f.message);
        }
    }
    if (!ok) raise(L, p.status, "boxkit: ", p.message);
    lua_pushlstring(L, p.message.data(), p.message.size());
    return 1;
}

int pcToString(lua_State* L) {
    auto* p = static_cast<LuaPc*>(luaL_checkudata(L, 1, pcType));
    lua_pushfstring(L, p->closed ? "boxkit.pc: %p (closed)" : "boxkit.pc: %p", static_cast<void*>(p));
    return 1;
}

// The keyboard status byte as the machine has it (the host's lock keys merged in).
int pcKbflags(lua_State* L) {
    lua_pushinteger(L, openPc(L, 1).machine->keyboardFlags());
    return 1;
}

int pcMode(lua_State* L) {
    lua_pushinteger(L, openPc(L, 1).machine->sim().mode());
    return 1;
}

int pcCwd(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    bool ok = false;
    {
        try {
            p.message = p.machine->currentDirectory();
            ok = true;
        } catch (...) {
            const Failure f = currentFailure();
            p.fail(f.status, f.message);
        }
    }
    if (!ok) raise(L, p.status, "boxkit: ", p.message);
    lua_pushlstring(L, p.message.data(), p.message.size());
    return 1;
}

// pc:on_wait(fn), pc:on_event(fn), pc:on_sleep(fn), pc:on_key(fn); nil removes the callback.
template <Slot slot>
int pcOn(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    constexpr const char* names[] = {"", "on_wait", "on_event", "on_sleep", "on_key"};
    setCallback(L, p, 1, slot, 2, names[slot]);
    return 0;
}

// Frees the machine, unless a call of it is running; a closed PC stays closed.
bool closePc(lua_State* L, LuaPc& p) {
    bool running = false;
    {
        try {
            const Machine::Claim claim(*p.machine);
        } catch (...) {
            const Failure f = currentFailure();
            p.fail(f.status, f.message);
            running = true;
        }
    }
    if (running) return false;
    p.release();
    for (int slot = 1; slot <= slotCount; ++slot) {
        lua_pushnil(L);
        lua_setiuservalue(L, 1, slot);
    }
    return true;
}

int pcClose(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    if (!closePc(L, p)) raise(L, p.status, "boxkit: ", p.message);
    return 0;
}

int pcClosed(lua_State* L) {
    lua_pushboolean(L, static_cast<LuaPc*>(luaL_checkudata(L, 1, pcType))->closed);
    return 1;
}

// __close: as close(), quietly; __gc: runs the destructor, leaving an empty, closed PC behind
// should Lua reach it again.
int pcCloseMeta(lua_State* L) {
    auto* p = static_cast<LuaPc*>(luaL_checkudata(L, 1, pcType));
    if (!p->closed) closePc(L, *p);
    return 0;
}

int pcCollect(lua_State* L) {
    auto* p = static_cast<LuaPc*>(luaL_checkudata(L, 1, pcType));
    p->~LuaPc();
    new (p) LuaPc();
    p->closed = true;
    return 0;
}

// ---- boxkit.new{...} ----------------------------------------------------------------------

// What boxkit.new reads from its table before anything is built. It lives in a userdata, so
// that a Lua error raised while reading leaves it to the collector.
struct Options {
    MachineConfig config;
};

int optionsCollect(lua_State* L) {
    static_cast<Options*>(luaL_checkudata(L, 1, optionsType))->~Options();
    return 0;
}

[[noreturn]] void optionError(lua_State* L, const char* name, const char* takes) {
    misuse(L, "boxkit.new: option '%s' takes %s, not %s", name, takes, luaL_typename(L, -1));
}

// The option at -1 as a whole number from 0 to max.
lua_Integer wholeOption(lua_State* L, const char* name, lua_Integer max) {
    if (!lua_isinteger(L, -1) || lua_tointeger(L, -1) < 0 || lua_tointeger(L, -1) > max) {
        if (max == 255)
            misuse(L, "boxkit.new: option '%s' takes a whole number from 0 to 255, not %s", name,
                   luaL_tolstring(L, -1, nullptr));
        misuse(L, "boxkit.new: %s takes a whole number of nanoseconds >= 0", name);
    }
    return lua_tointeger(L, -1);
}

// The list of strings at -1 into out.
void stringList(lua_State* L, const char* name, const char* takes, std::vector<std::string>& out) {
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    for (lua_Integer k = 1; k <= n; ++k) {
        if (lua_rawgeti(L, -1, k) != LUA_TSTRING) optionError(L, name, takes);
        out.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

// The index of s in the null-terminated list, or -1.
int indexIn(const char* s, const char* const* list) {
    for (int k = 0; list[k] != nullptr; ++k)
        if (std::strcmp(s, list[k]) == 0) return k;
    return -1;
}
bool oneOf(const char* s, const char* const* list) { return indexIn(s, list) >= 0; }

// Raises a Lua error at the first key of the table at idx that is not in the list, naming
// the keys it takes: a misspelt option is refused, never ignored.
void onlyKnownKeys(lua_State* L, int idx, const char* what, const char* const* known) {
    idx = lua_absindex(L, idx);
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) misuse(L, "boxkit.new: %s names are strings", what);
        if (!oneOf(lua_tostring(L, -1), known)) {
            luaL_Buffer b;
            luaL_buffinit(L, &b);
            for (int k = 0; known[k] != nullptr; ++k) {
                if (k > 0) luaL_addstring(&b, ", ");
                luaL_addstring(&b, known[k]);
            }
            luaL_pushresult(&b);
            misuse(L, "boxkit.new: unknown %s '%s' (%s)", what, lua_tostring(L, -2), lua_tostring(L, -1));
        }
    }
}

// Reads the table at idx into o, raising a Lua error at the first bad option.
void readOptions(lua_State* L, int idx, Options& o) {
    static const char* const known[] = {"machine", "mode",    "kbflags",  "screen", "printers", "directory", "drives",
                                        "turn_ns", "wait",    "recorder", "sleep",  "key",      nullptr};
    luaL_checkstack(L, 40, "boxkit.new");
    onlyKnownKeys(L, idx, "option", known);
    MachineConfig& s = o.config;
    if (lua_getfield(L, idx, "machine") != LUA_TNIL) {
        const char* m = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        if (std::strcmp(m, "sim") != 0 && std::strcmp(m, "host") != 0) optionError(L, "machine", "\"sim\" or \"host\"");
        if (std::strcmp(m, "host") == 0) s.kind = MachineConfig::Kind::Host;
    }
    if (lua_getfield(L, idx, "mode") != LUA_TNIL) s.mode = static_cast<uint8_t>(wholeOption(L, "mode", 255));
    if (lua_getfield(L, idx, "kbflags") != LUA_TNIL) s.kbflags = static_cast<uint8_t>(wholeOption(L, "kbflags", 255));
    if (lua_getfield(L, idx, "screen") != LUA_TNIL) {
        if (lua_type(L, -1) != LUA_TSTRING) optionError(L, "screen", "a string of exactly 4000 bytes");
        if (lua_rawlen(L, -1) != screenBytes)
            misuse(L, "boxkit.new: option 'screen' takes a string of exactly 4000 bytes, not %d",
                       static_cast<int>(lua_rawlen(L, -1)));
        s.screen.assign(lua_tostring(L, -1), screenBytes);
    }
    const char* printersTake = "\"cups\", \"lp\" (with machine \"host\") or a list of at most 3 status bytes";
    const int pt = lua_getfield(L, idx, "printers");
    if (pt == LUA_TSTRING) {
        static const char* const sources[] = {"cups", "lp", nullptr};
        const char* given = lua_tostring(L, -1);
        const int k = indexIn(given, sources);
        if (k < 0) optionError(L, "printers", printersTake);
        s.printers = k == 0 ? MachineConfig::Printers::Cups : MachineConfig::Printers::Lp;
        if (s.kind != MachineConfig::Kind::Host) misuse(L, "boxkit.new: printers \"%s\" needs machine = \"host\"", given);
    } else if (pt == LUA_TTABLE) {
        s.printers = MachineConfig::Printers::Simulated;
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, -1, k);
            s.simulatedPrinters.push_back(static_cast<uint8_t>(wholeOption(L, "printers", 255)));
            lua_pop(L, 1);
        }
    } else if (pt != LUA_TNIL) {
        optionError(L, "printers", printersTake);
    }
    const char* directoryTakes = "\"memory\", \"host\" or a list of absolute folders";
    const int dt = lua_getfield(L, idx, "directory");
    if (dt == LUA_TSTRING) {
        static const char* const kinds[] = {"memory", "host", nullptr};
        const int k = indexIn(lua_tostring(L, -1), kinds);
        if (k < 0) optionError(L, "directory", directoryTakes);
        if (k == 1) s.directory = MachineConfig::Directory::Process;
    } else if (dt == LUA_TTABLE) {
        s.directory = MachineConfig::Directory::Memory;
        stringList(L, "directory", directoryTakes, s.folders);
    } else if (dt != LUA_TNIL) {
        optionError(L, "directory", directoryTakes);
    }
    const int drt = lua_getfield(L, idx, "drives");
    if (drt == LUA_TTABLE) {
        if (dt != LUA_TNIL) misuse(L, "boxkit.new: options 'drives' and 'directory' exclude each other");
        s.directory = MachineConfig::Directory::Drives;
        stringList(L, "drives", "a list of drives such as {\"C=/srv/reports\"}", s.drives);
    } else if (drt != LUA_TNIL) {
        optionError(L, "drives", "a list of drives such as {\"C=/srv/reports\"}");
    }
    const int tt = lua_getfield(L, idx, "turn_ns");
    if (tt == LUA_TTABLE) {
        static const char* const turns[] = {"ring", "cell", nullptr};
        onlyKnownKeys(L, -1, "turn_ns key", turns);
        if (lua_getfield(L, -1, "ring") != LUA_TNIL) s.ringNs = static_cast<uint64_t>(wholeOption(L, "turn_ns.ring", LUA_MAXINTEGER));
        if (lua_getfield(L, -2, "cell") != LUA_TNIL) s.cellNs = static_cast<uint64_t>(wholeOption(L, "turn_ns.cell", LUA_MAXINTEGER));
    } else if (tt != LUA_TNIL) {
        optionError(L, "turn_ns", "a table such as {ring = 5000000, cell = 10000}");
    }
    for (const char* name : {"wait", "recorder", "sleep", "key"}) {
        const int t = lua_getfield(L, idx, name);
        if (t != LUA_TNIL && t != LUA_TFUNCTION) optionError(L, name, "a function");
    }
}

// Makes a PC from the options table at idx (0: none) and pushes it; for a machine that the
// host refuses, pushes nil and the message instead.
int newPc(lua_State* L, int idx) {
    const bool given = idx != 0 && !lua_isnoneornil(L, idx);
    if (given) luaL_checktype(L, idx, LUA_TTABLE);
    auto* o = new (lua_newuserdatauv(L, sizeof(Options), 0)) Options();
    luaL_setmetatable(L, optionsType);
    if (given) {
        const int top = lua_gettop(L);
        readOptions(L, idx, *o);
        lua_settop(L, top);
    }

    auto* p = new (lua_newuserdatauv(L, sizeof(LuaPc), slotCount)) LuaPc();
    const int pcIdx = lua_gettop(L);
    luaL_setmetatable(L, pcType);
    bool failed = false;
    {
        try {
            p->machine = Machine::build(o->config);
        } catch (...) {
            const Failure f = currentFailure();
            p->fail(f.status, f.message);
            failed = true;
        }
    }
    if (failed) {
        p->closed = true;
        // The host's refusal is the environment's, not the caller's mistake.
        if (p->status == Status::Host || p->status == Status::Io) {
            lua_pushnil(L);
            lua_pushfstring(L, "boxkit.new: %s", p->message.c_str());
            lua_pushstring(L, nameOf(p->status));
            return 3;
        }
        raise(L, p->status, "boxkit.new: ", p->message);
    }
    if (given) {
        const std::pair<const char*, Slot> callbacks[] = {
            {"wait", WaitSlot}, {"recorder", EventSlot}, {"sleep", SleepSlot}, {"key", KeySlot}};
        for (const auto& [name, slot] : callbacks) {
            if (lua_getfield(L, idx, name) != LUA_TNIL) setCallback(L, *p, pcIdx, slot, lua_gettop(L), "boxkit.new");
            lua_settop(L, pcIdx);
        }
    }
    return 1;
}

int moduleNew(lua_State* L) { return newPc(L, 1); }

// boxkit.ref(v): a reference whose .value the call reads, passed with the by-reference flag.
int moduleRef(lua_State* L) {
    lua_settop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, "value");
    luaL_setmetatable(L, refType);
    return 1;
}

int refToString(lua_State* L) {
    lua_getfield(L, 1, "value");
    lua_pushfstring(L, "boxkit.ref(%s)", luaL_tolstring(L, -1, nullptr));
    return 1;
}

// boxkit.date(year, month, day) or boxkit.date("YYYY-MM-DD"): a DATE.
int moduleDate(lua_State* L) {
    lua_Integer y = 0, m = 0, d = 0;
    if (lua_type(L, 1) == LUA_TSTRING) {
        const char* s = lua_tostring(L, 1);
        int yy = 0, mm = 0, dd = 0;
        char tail = 0;
        if (lua_rawlen(L, 1) != 10 || std::sscanf(s, "%4d-%2d-%2d%c", &yy, &mm, &dd, &tail) != 3)
            misuse(L, "boxkit.date: a date is written YYYY-MM-DD, not '%s'", s);
        y = yy, m = mm, d = dd;
    } else {
        y = luaL_checkinteger(L, 1);
        m = luaL_checkinteger(L, 2);
        d = luaL_checkinteger(L, 3);
    }
    const auto fits = [](lua_Integer v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(y) || !fits(m) || !fits(d) ||
        !isDate(static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d)))
        misuse(L, "boxkit.date: %I-%I-%I is no calendar date from year 1 to 9999", y, m, d);
    pushDate(L, static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d));
    return 1;
}

int dateToString(lua_State* L) {
    const auto* d = static_cast<const Date*>(luaL_checkudata(L, 1, dateType));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(d->year), static_cast<int>(d->month),
                  static_cast<int>(d->day));
    lua_pushstring(L, text);
    return 1;
}

int dateEq(lua_State* L) {
    const auto* a = static_cast<const Date*>(luaL_testudata(L, 1, dateType));
    const auto* b = static_cast<const Date*>(luaL_testudata(L, 2, dateType));
    lua_pushboolean(L, a && b && a->year == b->year && a->month == b->month && a->day == b->day);
    return 1;
}

int dateIndex(lua_State* L) {
    const auto* d = static_cast<const Date*>(luaL_checkudata(L, 1, dateType));
    static const char* const fields[] = {"year", "month", "day", nullptr};
    const int32_t values[] = {d->year, d->month, d->day};
    const int k = lua_type(L, 2) == LUA_TSTRING ? indexIn(lua_tostring(L, 2), fields) : -1;
    if (k < 0)
        lua_pushnil(L);
    else
        lua_pushinteger(L, values[k]);
    return 1;
}

// Missing methods: a routine or builtin in another case, or a clear error.
int methodsIndex(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) misuse(L, "boxkit: a PC's methods are named by strings, not %s", luaL_typename(L, 2));
    size_t len = 0;
    const char* name = lua_tolstring(L, 2, &len);
    if (const Callee* c = findCallee(std::string_view(name, len))) {
        lua_pushlstring(L, c->name.data(), c->name.size());
        if (lua_rawget(L, 1) != LUA_TNIL) return 1;
    }
    // The name echoed into a buffer of the frame, so that no C++ object is alive when Lua raises.
    char echo[4 * 4 * echoedChars + 8] = "?";
    try {
        const std::string e = echoed(std::string_view(name, len));
        const size_t n = std::min(e.size(), sizeof echo - 1);
        std::memcpy(echo, e.data(), n);
        echo[n] = 0;
    } catch (...) {
    }
    misuse(L, "boxkit: a PC has no routine, builtin or method named '%s'", echo);
}

// Adds each routine and builtin to the table at -1, as methods (no default PC) or as
// functions of the default PC (the PC at defaultIdx).
void addCallees(lua_State* L, int defaultIdx) {
    for (const Callee& c : callees()) {
        pushWalkUpvalues(L);
        lua_pushlightuserdata(L, const_cast<Callee*>(&c));
        if (defaultIdx != 0) {
            lua_pushvalue(L, defaultIdx);
            lua_pushcclosure(L, calleeFunction, walkUpvalues + 2);
        } else {
            luaL_getmetatable(L, pcType);
            lua_pushcclosure(L, calleeMethod, walkUpvalues + 2);
        }
        lua_pushlstring(L, c.name.data(), c.name.size());
        lua_insert(L, -2);
        lua_rawset(L, -3);
    }
}

int blockToString(lua_State* L) {
    lua_pushliteral(L, "{||}");
    return 1;
}

// Makes the metatable of a type, with its metamethods, and leaves it on the stack.
void newType(lua_State* L, const char* name, std::initializer_list<luaL_Reg> meta) {
    luaL_newmetatable(L, name);
    for (const luaL_Reg& r : meta) {
        lua_pushcfunction(L, r.func);
        lua_setfield(L, -2, r.name);
    }
}

}  // namespace

}  // namespace boxkit::lua

extern "C" __attribute__((visibility("default"))) int luaopen_boxkit(lua_State* L) {
    using namespace boxkit::lua;
    luaL_checkversion(L);

    newType(L, optionsType, {{"__gc", optionsCollect}});
    newType(L, refType, {{"__tostring", refToString}});
    newType(L, errorType, {{"__tostring", errorToString}});
    newType(L, dateType, {{"__tostring", dateToString}, {"__eq", dateEq}, {"__index", dateIndex}});
    lua_pop(L, 4);

    // The one BLOCK value a builtin hands back; any value of no listed type passes as one.
    newType(L, blockType, {{"__tostring", blockToString}});
    lua_newuserdatauv(L, 0, 0);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "value");
    lua_pop(L, 1);

    newType(L, pcType, {{"__gc", pcCollect}, {"__close", pcCloseMeta}, {"__tostring", pcToString}});
    lua_newtable(L);  // the methods
    addCallees(L, 0);
    const luaL_Reg methods[] = {{"call", pcCall},
                                {"run_script", pcRunScript},
                                {"screen", pcScreen},
                                {"text", pcText},
                                {"kbflags", pcKbflags},
                                {"mode", pcMode},
                                {"cwd", pcCwd},
                                {"on_wait", pcOn<WaitSlot>},
                                {"on_event", pcOn<EventSlot>},
                                {"on_sleep", pcOn<SleepSlot>},
                                {"on_key", pcOn<KeySlot>},
                                {"close", pcClose},
                                {"closed", pcClosed},
                                {nullptr, nullptr}};
    pushWalkUpvalues(L);
    luaL_setfuncs(L, methods, walkUpvalues);
    lua_newtable(L);
    lua_pushcfunction(L, methodsIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);

    // The module: its own functions, the default PC, and each routine and builtin on it.
    newPc(L, 0);
    const int defaultPc = lua_gettop(L);
    lua_newtable(L);
    const luaL_Reg functions[] = {{"new", moduleNew}, {"ref", moduleRef}, {"date", moduleDate}, {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
    addCallees(L, defaultPc);
    pushWalkUpvalues(L);
    lua_pushvalue(L, defaultPc);
    lua_pushcclosure(L, moduleCall, walkUpvalues + 1);
    lua_setfield(L, -2, "call");
    lua_pushvalue(L, defaultPc);
    lua_setfield(L, -2, "default");
    luaL_getmetatable(L, blockType);
    lua_getfield(L, -1, "value");
    lua_setfield(L, -3, "block");
    lua_pop(L, 1);
    using boxkit::Limits;
    const std::pair<const char*, size_t> limits[] = {
        {"string", Limits::maxString},     {"array", Limits::maxArray},
        {"args", Limits::maxArgs},         {"depth", static_cast<size_t>(Limits::maxDepth)},
        {"total_values", Limits::maxTotalValues}, {"total_bytes", Limits::maxTotalBytes}};
    lua_newtable(L);
    for (const auto& [name, limit] : limits) {
        lua_pushinteger(L, static_cast<lua_Integer>(limit));
        lua_setfield(L, -2, name);
    }
    lua_setfield(L, -2, "limits");
    lua_pushliteral(L, BOXKIT_VERSION);
    lua_setfield(L, -2, "version");
    lua_pushliteral(L, "boxkit " BOXKIT_VERSION);
    lua_setfield(L, -2, "_VERSION");
    lua_remove(L, defaultPc);
    return 1;
}
