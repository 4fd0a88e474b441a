// The Lua 5.4 module `boxkit`: simulated PCs as userdata, the routines and the script's builtins
// as their methods, and a default PC behind the module's own functions.
//
// A routine's arguments are laid out as the views the routines read, straight from the Lua
// values: a string's view points at Lua's own bytes (which Lua keeps zero-terminated), and the
// tables of an argument stay on the Lua stack for the call, so nothing is copied. Lua raises
// errors with longjmp, so no function here raises while a C++ object with a destructor is alive
// in its frame: the work is done in an inner scope that reports failure as a message, and the
// error is raised after it.
#include <lauxlib.h>
#include <lua.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/host/dosdrives.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/screen/textscreen.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/script.hpp>

#ifndef BOXKIT_VERSION
#define BOXKIT_VERSION "unknown"
#endif

namespace boxkit::lua {

namespace {

constexpr const char* pcType = "boxkit.pc";
constexpr const char* refType = "boxkit.ref";
constexpr const char* dateType = "boxkit.date";
constexpr const char* blockType = "boxkit.block";
// Arrays nest at most as deep as the script language lets them; a table that contains itself
// stops here too.
constexpr int maxDepth = 200;
// Arguments whose views live on the C stack; longer lists use the PC's scratch storage.
constexpr int localArgs = 16;

// The result a routine sets, kept until it returns and then pushed as a Lua value.
class LuaResult final : public CallResult {
public:
    explicit LuaResult(std::string& buffer) : bytes_(buffer) {}
    void retInt(int16_t v) noexcept override {
        kind_ = Kind::Int;
        scalar_ = v;
    }
    void retLogical(int16_t f) noexcept override {
        kind_ = Kind::Logical;
        scalar_ = f != 0 ? 1 : 0;
    }
    void retStr(const uint8_t* bytes, uint16_t len) noexcept override {
        kind_ = Kind::Str;
        // The PC's buffer keeps its capacity between calls; a failed growth leaves NIL.
        try {
            bytes_.assign(reinterpret_cast<const char*>(bytes), len);
        } catch (...) {
            kind_ = Kind::Nil;
        }
    }
    void push(lua_State* L) const {
        switch (kind_) {
            case Kind::Nil: lua_pushnil(L); break;
            case Kind::Int: lua_pushinteger(L, scalar_); break;
            case Kind::Logical: lua_pushboolean(L, scalar_); break;
            case Kind::Str: lua_pushlstring(L, bytes_.data(), bytes_.size()); break;
        }
    }

private:
    enum class Kind : uint8_t { Nil, Int, Logical, Str };
    Kind kind_ = Kind::Nil;
    int16_t scalar_ = 0;
    std::string& bytes_;
};

struct Date {
    int year, month, day;
};

// One PC of the module: the simulated PC that holds the screen, and the PC the routines run on
// (that same SimPc, or the host PC around it).
struct LuaPc {
    std::unique_ptr<SimPc> sim;
    std::unique_ptr<HostPc> host;
    SimPc* screen = nullptr;
    Pc* pc = nullptr;
    std::shared_ptr<DirectoryService> dir;
    std::vector<Arg> scratch;  // views of long argument lists and of array elements
    std::string resultBytes;
    lua_State* L = nullptr;    // the state of the running call, for the wait callback
    int self = 0;              // during a call: the index of this PC's userdata
    bool hasWait = false;      // the userdata's user value is the wait callback
    std::string waitError;     // the first error the wait callback raised during a call
    bool busy = false;         // a routine is running on it
    bool closed = false;

    // Frees the machine; the userdata's wait callback is dropped by the caller.
    void release() noexcept {
        hasWait = false;
        host.reset();
        sim.reset();
        dir.reset();
        scratch = {};
        resultBytes = {};
        screen = nullptr;
        pc = nullptr;
        closed = true;
    }
};

// ---- Lua values as the views the routines read -------------------------------------------

// Why an argument cannot be laid out; empty while it can.
struct Layout {
    std::string error;
};

bool isType(lua_State* L, int idx, const char* type) {
    if (!lua_getmetatable(L, idx)) return false;
    luaL_getmetatable(L, type);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

// The number of elements of the table at idx when it is a sequence, else -1: keys 1..#t only,
// or keys 1..n and a field n as table.pack makes it (so that nil elements count).
lua_Integer sequenceLength(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    lua_Integer n = -1;
    bool packed = false;
    lua_pushliteral(L, "n");
    if (lua_rawget(L, idx) == LUA_TNUMBER && lua_isinteger(L, -1)) {
        n = lua_tointeger(L, -1);
        packed = n >= 0;
    }
    lua_pop(L, 1);
    if (!packed) n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    // Every key must be an element's index (or the n of a packed table).
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        lua_pop(L, 1);
        bool ok = false;
        if (lua_type(L, -1) == LUA_TNUMBER && lua_isinteger(L, -1)) {
            const lua_Integer k = lua_tointeger(L, -1);
            ok = k >= 1 && k <= n;
        } else if (packed && lua_type(L, -1) == LUA_TSTRING) {
            ok = std::strcmp(lua_tostring(L, -1), "n") == 0;
        }
        if (!ok) {
            lua_pop(L, 1);
            return -1;
        }
    }
    return n;
}

// Counts the element views that the value at idx needs, checking the runtime's limits.
bool countViews(lua_State* L, int idx, int depth, size_t& views, Layout& out) {
    const int t = lua_type(L, idx);
    if (t == LUA_TSTRING) {
        if (lua_rawlen(L, idx) > maxStringBytes) {
            out.error = "a string of " + std::to_string(lua_rawlen(L, idx)) + " bytes; the runtime takes at most 65535";
            return false;
        }
        return true;
    }
    if (t != LUA_TTABLE) return true;
    if (depth >= maxDepth) {
        out.error = "arrays nested more than " + std::to_string(maxDepth) + " deep (a table that contains itself?)";
        return false;
    }
    if (!lua_checkstack(L, 4)) {
        out.error = "arguments too large for the Lua stack";
        return false;
    }
    const lua_Integer n = sequenceLength(L, idx);
    if (n < 0) return true;  // not a sequence: a value of no listed type
    if (n > static_cast<lua_Integer>(maxArrayElements)) {
        out.error = "an array of " + std::to_string(n) + " elements; the runtime takes at most 32767";
        return false;
    }
    views += static_cast<size_t>(n);
    for (lua_Integer k = 1; k <= n; ++k) {
        lua_rawgeti(L, idx, k);
        const bool ok = countViews(L, -1, depth + 1, views, out);
        lua_pop(L, 1);
        if (!ok) return false;
    }
    return true;
}

// Lays out the value at idx into view; an array's elements go to scratch[next...], whose
// storage was reserved beforehand, so that no pointer into it moves. Strings and tables met
// inside tables are left on the Lua stack until the call returns, so that their bytes stay.
void layOut(lua_State* L, int idx, Arg& view, std::vector<Arg>& scratch, size_t& next) {
    view = Arg{};
    switch (lua_type(L, idx)) {
        case LUA_TNIL: return;
        case LUA_TBOOLEAN:
            view.type = LOGICAL;
            view.i = lua_toboolean(L, idx);
            return;
        case LUA_TNUMBER:
            view.type = NUMERIC;
            if (lua_isinteger(L, idx)) {
                const lua_Integer v = lua_tointeger(L, idx);
                if (v >= INT32_MIN && v <= INT32_MAX) {
                    view.i = static_cast<int32_t>(v);
                    return;
                }
                view.flags = Arg::isDouble;
                view.d = static_cast<double>(v);
                return;
            }
            view.flags = Arg::isDouble;
            view.d = lua_tonumber(L, idx);
            return;
        case LUA_TSTRING: {
            size_t len = 0;
            view.type = CHARACTER;
            view.bytes = reinterpret_cast<const uint8_t*>(lua_tolstring(L, idx, &len));
            view.len = static_cast<uint16_t>(len);
            return;
        }
        case LUA_TUSERDATA:
            if (isType(L, idx, dateType)) {
                const auto* d = static_cast<const Date*>(lua_touserdata(L, idx));
                view.type = DATE;
                view.i = d->year * 10000 + d->month * 100 + d->day;
            }
            return;  // any other userdata: no listed type
        case LUA_TTABLE: {
            const lua_Integer n = sequenceLength(L, idx);
            if (n < 0) return;
            view.type = ARRAY;
            view.len = static_cast<uint16_t>(n);
            Arg* elems = scratch.data() + next;
            view.elems = elems;
            next += static_cast<size_t>(n);
            const int table = lua_absindex(L, idx);
            for (lua_Integer k = 1; k <= n; ++k) {
                const int t = lua_rawgeti(L, table, k);
                layOut(L, -1, elems[k - 1], scratch, next);
                if (t != LUA_TSTRING && t != LUA_TTABLE) lua_pop(L, 1);
            }
            return;
        }
        default: return;  // functions, threads, light userdata: no listed type
    }
}

// ---- Values of the runtime (the builtins' arguments and results) ----------------------------

void pushValue(lua_State* L, const Value& v);

void pushDate(lua_State* L, int year, int month, int day) {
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

// The Lua value at idx as a runtime Value. Throws RuntimeError beyond the runtime's limits.
Value toValue(lua_State* L, int idx, int depth) {
    switch (lua_type(L, idx)) {
        case LUA_TNIL: return Value::nil();
        case LUA_TBOOLEAN: return Value::logical(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER:
            if (lua_isinteger(L, idx)) {
                const lua_Integer v = lua_tointeger(L, idx);
                if (v >= INT32_MIN && v <= INT32_MAX) return Value::number(static_cast<int32_t>(v));
                return Value::number(static_cast<double>(v));
            }
            return Value::number(static_cast<double>(lua_tonumber(L, idx)));
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            return Value::string(std::string_view(s, len));
        }
        case LUA_TUSERDATA:
            if (isType(L, idx, dateType)) {
                const auto* d = static_cast<const Date*>(lua_touserdata(L, idx));
                return Value::date(d->year, d->month, d->day);
            }
            return Value::block();
        case LUA_TTABLE: {
            if (depth >= maxDepth)
                throw RuntimeError("arrays nested more than " + std::to_string(maxDepth) +
                                   " deep (a table that contains itself?)");
            if (!lua_checkstack(L, 4)) throw RuntimeError("arguments too large for the Lua stack");
            const lua_Integer n = sequenceLength(L, idx);
            if (n < 0) return Value::block();
            if (n > static_cast<lua_Integer>(maxArrayElements))
                throw RuntimeError("an array of " + std::to_string(n) + " elements; the runtime takes at most 32767");
            std::vector<Value> elems;
            elems.reserve(static_cast<size_t>(n));
            const int table = lua_absindex(L, idx);
            for (lua_Integer k = 1; k <= n; ++k) {
                lua_rawgeti(L, table, k);
                elems.push_back(toValue(L, -1, depth + 1));
                lua_pop(L, 1);
            }
            return Value::array(std::move(elems));
        }
        default: return Value::block();
    }
}

// ---- PCs ------------------------------------------------------------------------------------

// The PC at idx, open; raises a Lua error for anything else.
LuaPc& openPc(lua_State* L, int idx) {
    auto* p = static_cast<LuaPc*>(luaL_testudata(L, idx, pcType));
    if (p == nullptr) {
        luaL_typeerror(L, idx, "boxkit PC");
        std::terminate();  // not reached: luaL_typeerror does not return
    }
    if (p->closed) luaL_error(L, "boxkit: the PC is closed");
    return *p;
}

// The argument at idx seen as a ref: its value pushed, and true.
bool pushRefValue(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE || !isType(L, idx, refType)) return false;
    lua_getfield(L, idx, "value");
    return true;
}

// Runs the routine on the views laid out, then drops the stack back to keep and pushes the
// result, or raises what the wait callback raised during the call.
int runRoutine(lua_State* L, LuaPc& p, Routine routine, const Arg* args, int count, int keep) {
    p.busy = true;
    p.L = L;
    p.waitError.clear();
    LuaResult result(p.resultBytes);
    routine(ArgList(args, static_cast<uint16_t>(count)), result, *p.pc);
    p.busy = false;
    p.L = nullptr;
    lua_settop(L, keep);
    if (!p.waitError.empty()) {
        lua_pushlstring(L, p.waitError.data(), p.waitError.size());
        p.waitError.clear();
        return lua_error(L);
    }
    // A ref keeps its value: the routines never write through a reference.
    result.push(L);
    return 1;
}


// Calls the routine with the Lua values at first..top as its arguments, any of them; pushes
// its result.
int callRoutineGeneral(lua_State* L, LuaPc& p, Routine routine, int first) {
    const int top = lua_gettop(L);
    const int count = top - first + 1;
    if (count > static_cast<int>(maxArrayElements)) return luaL_error(L, "boxkit: more than 32767 arguments");
    if (p.busy) return luaL_error(L, "boxkit: a routine is already running on this PC (called from its wait callback?)");

    // Arguments by reference: their values go on the stack beside them.
    bool hasRefs = false;
    bool hasTables = false;
    for (int k = first; k <= top; ++k) {
        if (lua_type(L, k) != LUA_TTABLE) continue;
        if (isType(L, k, refType)) {
            hasRefs = true;
            if (lua_getfield(L, k, "value") == LUA_TTABLE) hasTables = true;
            lua_pop(L, 1);
        } else {
            hasTables = true;
        }
    }
    // The values to lay out: the arguments themselves, or copies with each ref's value.
    int base = first;
    if (hasRefs) {
        if (!lua_checkstack(L, count + 8)) return luaL_error(L, "boxkit: too many arguments");
        base = lua_gettop(L) + 1;
        for (int k = first; k <= top; ++k)
            if (!pushRefValue(L, k)) lua_pushvalue(L, k);
    }

    size_t views = static_cast<size_t>(count > localArgs ? count : 0);
    // Messages are pushed before raising, once no C++ object is left in scope.
    bool failed = false;
    {
        std::string error;
        Layout layout;
        // Every argument, a ref's value included, is checked against the runtime's limits.
        for (int k = 0; k < count; ++k)
            if (!countViews(L, base + k, 0, views, layout)) {
                error = "boxkit: argument " + std::to_string(k + 1) + ": " + layout.error;
                break;
            }
        if (error.empty() && views > p.scratch.size()) {
            try {
                p.scratch.resize(views);
            } catch (const std::exception&) {
                error = "boxkit: out of memory";
            }
        }
        if (!error.empty()) {
            lua_pushlstring(L, error.data(), error.size());
            failed = true;
        }
    }
    if (failed) return lua_error(L);

    std::array<Arg, localArgs> local;
    Arg* args = count > localArgs ? p.scratch.data() : local.data();
    size_t next = count > localArgs ? static_cast<size_t>(count) : 0;
    const int keep = lua_gettop(L);
    // The strings and tables inside tables stay on the stack during the call: one slot a view
    // at most, within what a Lua stack holds.
    if (hasTables && (views > 900000 || !lua_checkstack(L, static_cast<int>(views) + 8)))
        return luaL_error(L, "boxkit: arguments too large for the Lua stack");
    for (int k = 0; k < count; ++k) {
        layOut(L, base + k, args[k], p.scratch, next);
        if (hasRefs && isType(L, first + k, refType)) args[k].flags = static_cast<uint16_t>(args[k].flags | BYREF);
    }

    return runRoutine(L, p, routine, args, count, keep);
}

// The view of a value that is neither a table nor a userdata (nor a string over the limit):
// false for those, which take the general path.
bool layOutScalar(lua_State* L, int idx, Arg& view) {
    view = Arg{};
    switch (lua_type(L, idx)) {
        case LUA_TNIL: return true;
        case LUA_TBOOLEAN:
            view.type = LOGICAL;
            view.i = lua_toboolean(L, idx);
            return true;
        case LUA_TNUMBER: {
            view.type = NUMERIC;
            int isInt = 0;
            const lua_Integer v = lua_tointegerx(L, idx, &isInt);
            if (isInt && v >= INT32_MIN && v <= INT32_MAX) {
                view.i = static_cast<int32_t>(v);
            } else {
                view.flags = Arg::isDouble;
                view.d = isInt ? static_cast<double>(v) : lua_tonumber(L, idx);
            }
            return true;
        }
        case LUA_TSTRING: {
            size_t len = 0;
            const char* bytes = lua_tolstring(L, idx, &len);
            if (len > maxStringBytes) return false;
            view.type = CHARACTER;
            view.bytes = reinterpret_cast<const uint8_t*>(bytes);
            view.len = static_cast<uint16_t>(len);
            return true;
        }
        case LUA_TTABLE:
        case LUA_TUSERDATA: return false;
        default: return true;  // functions, threads, light userdata: no listed type
    }
}

// The common call, a few arguments none of which is a table or a userdata, laid out in one
// pass; anything else takes the general path.
int callRoutine(lua_State* L, LuaPc& p, Routine routine, int first) {
    const int top = lua_gettop(L);
    const int count = top - first + 1;
    if (count <= localArgs && !p.busy) {
        std::array<Arg, localArgs> local;
        bool simple = true;
        for (int k = 0; k < count && simple; ++k) simple = layOutScalar(L, first + k, local[static_cast<size_t>(k)]);
        if (simple) return runRoutine(L, p, routine, local.data(), count, top);
    }
    return callRoutineGeneral(L, p, routine, first);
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

// pc:NAME(...): upvalue 1 the routine, upvalue 2 the PCs' metatable.
int routineMethod(lua_State* L) {
    LuaPc& p = methodPc(L, 1, lua_upvalueindex(2));
    if (!p.busy) p.self = 1;
    auto routine = reinterpret_cast<Routine>(lua_touserdata(L, lua_upvalueindex(1)));
    return callRoutine(L, p, routine, 2);
}

// boxkit.NAME(...): upvalue 1 the routine, upvalue 2 the default PC.
int routineFunction(lua_State* L) {
    auto* p0 = static_cast<LuaPc*>(lua_touserdata(L, lua_upvalueindex(2)));
    LuaPc& p = p0->closed ? openPc(L, lua_upvalueindex(2)) : *p0;
    if (!p.busy) p.self = lua_upvalueindex(2);
    auto routine = reinterpret_cast<Routine>(lua_touserdata(L, lua_upvalueindex(1)));
    return callRoutine(L, p, routine, 1);
}

int callBuiltin(lua_State* L, LuaPc& p, const script::Builtin& builtin, int first) {
    const int count = lua_gettop(L) - first + 1;
    if (static_cast<size_t>(count) != builtin.arity)
        return luaL_error(L, "boxkit: %s takes %d argument%s, not %d", std::string(builtin.name).c_str(),
                          static_cast<int>(builtin.arity), builtin.arity == 1 ? "" : "s", count);
    if (p.busy) return luaL_error(L, "boxkit: a routine is already running on this PC (called from its wait callback?)");
    bool pushed = false;
    {
        std::string error;
        try {
            std::vector<Value> args;
            args.reserve(static_cast<size_t>(count));
            for (int k = first; k < first + count; ++k) {
                if (pushRefValue(L, k)) {
                    args.push_back(toValue(L, -1, 0));
                    lua_pop(L, 1);
                } else {
                    args.push_back(toValue(L, k, 0));
                }
            }
            // No observer: SLEEP returns at once and INKEY gives 0, as in a script run without one.
            const Value out = builtin.fn(args, *p.screen, nullptr);
            pushValue(L, out);
            pushed = true;
        } catch (const std::exception& e) {
            error = "boxkit: " + std::string(builtin.name) + ": " + e.what();
        }
        if (!pushed) lua_pushlstring(L, error.data(), error.size());
    }
    if (!pushed) return lua_error(L);
    return 1;
}

int builtinMethod(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    const auto* b = static_cast<const script::Builtin*>(lua_touserdata(L, lua_upvalueindex(1)));
    return callBuiltin(L, p, *b, 2);
}

int builtinFunction(lua_State* L) {
    LuaPc& p = openPc(L, lua_upvalueindex(2));
    const auto* b = static_cast<const script::Builtin*>(lua_touserdata(L, lua_upvalueindex(1)));
    return callBuiltin(L, p, *b, 1);
}

// pc:call(name, ...): a routine or builtin by name, in any case.
int callByName(lua_State* L, LuaPc& p, int nameIdx) {
    size_t len = 0;
    const char* name = luaL_checklstring(L, nameIdx, &len);
    const std::string_view n(name, len);
    if (Routine r = findRoutine(n)) return callRoutine(L, p, r, nameIdx + 1);
    if (const script::Builtin* b = script::findBuiltin(n)) return callBuiltin(L, p, *b, nameIdx + 1);
    return luaL_error(L, "boxkit: no routine or builtin named '%s'", name);
}

int pcCall(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    if (!p.busy) p.self = 1;
    return callByName(L, p, 2);
}

int moduleCall(lua_State* L) {
    LuaPc& p = openPc(L, lua_upvalueindex(1));
    if (!p.busy) p.self = lua_upvalueindex(1);
    return callByName(L, p, 1);
}

// The segment a screen method names, or the current mode's.
bool segmentArg(lua_State* L, int idx, LuaPc& p, Segment& seg) {
    if (lua_isnoneornil(L, idx)) {
        seg = segmentFor(p.screen->mode());
        return true;
    }
    const char* s = luaL_checkstring(L, idx);
    if (std::strcmp(s, "b800") == 0 || std::strcmp(s, "B800") == 0) {
        seg = Segment::B800;
        return true;
    }
    if (std::strcmp(s, "b000") == 0 || std::strcmp(s, "B000") == 0) {
        seg = Segment::B000;
        return true;
    }
    return false;
}

// pc:screen([segment]): the 4000 bytes, character and attribute a cell.
int pcScreen(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    Segment seg{};
    if (!segmentArg(L, 2, p, seg)) return luaL_argerror(L, 2, "a segment is \"b800\" or \"b000\"");
    lua_pushlstring(L, reinterpret_cast<const char*>(p.screen->screen(seg)), screenBytes);
    return 1;
}

// The screen as 25 lines of text; false when the charset is not known.
bool pushText(lua_State* L, LuaPc& p, const char* charset, Segment seg) {
    Charset cs = Charset::Utf8;
    if (std::strcmp(charset, "ascii") == 0)
        cs = Charset::Ascii;
    else if (std::strcmp(charset, "utf8") != 0)
        return false;
    bool ok = false;
    {
        try {
            const std::string text = screenText(p.screen->screen(seg), cs);
            lua_pushlstring(L, text.data(), text.size());
            ok = true;
        } catch (const std::exception&) {
        }
    }
    if (!ok) luaL_error(L, "boxkit: out of memory");
    return true;
}

// pc:text([charset [, segment]]): the screen as text, "utf8" (the default) or "ascii".
int pcText(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    const char* charset = luaL_optstring(L, 2, "utf8");
    Segment seg{};
    if (!segmentArg(L, 3, p, seg)) return luaL_argerror(L, 3, "a segment is \"b800\" or \"b000\"");
    if (!pushText(L, p, charset, seg)) return luaL_argerror(L, 2, "a charset is \"utf8\" or \"ascii\"");
    return 1;
}

int pcToString(lua_State* L) {
    auto* p = static_cast<LuaPc*>(luaL_checkudata(L, 1, pcType));
    if (p->closed) {
        lua_pushliteral(L, "boxkit PC (closed)");
        return 1;
    }
    pushText(L, *p, "utf8", segmentFor(p->screen->mode()));
    return 1;
}

// The keyboard status byte as the machine has it: the simulated byte, with the lock bits
// that the host's keyboard carries read from the host.
int pcKbflags(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    uint8_t byte = p.screen->keyboardFlags().load();
    if (p.host != nullptr) {
        if (LockKeys* keys = p.host->lockKeys()) {
            const uint8_t carried = keys->handles();
            byte = static_cast<uint8_t>((byte & ~carried) | (keys->locks() & carried));
        }
    }
    lua_pushinteger(L, byte);
    return 1;
}

int pcMode(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    lua_pushinteger(L, p.screen->mode());
    return 1;
}

int pcCwd(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    bool ok = false;
    {
        try {
            const std::string cwd = p.dir->current();
            lua_pushlstring(L, cwd.data(), cwd.size());
            ok = true;
        } catch (const std::exception&) {
        }
    }
    if (!ok) return luaL_error(L, "boxkit: the current directory cannot be read");
    return 1;
}

int pcClose(lua_State* L) {
    LuaPc& p = openPc(L, 1);
    if (p.busy) return luaL_error(L, "boxkit: the PC cannot be closed while a routine runs on it");
    p.release();
    lua_pushnil(L);
    lua_setiuservalue(L, 1, 1);
    return 0;
}

int pcClosed(lua_State* L) {
    auto* p = static_cast<LuaPc*>(luaL_checkudata(L, 1, pcType));
    lua_pushboolean(L, p->closed);
    return 1;
}

// __gc: runs the destructor; __close: releases what the PC holds. A closed PC stays closed.
int pcCollect(lua_State* L) {
    auto* p = static_cast<LuaPc*>(luaL_checkudata(L, 1, pcType));
    if (!p->closed) p->release();
    // What is left behind is an empty, closed PC that holds nothing, should Lua reach it again.
    p->~LuaPc();
    new (p) LuaPc();
    p->closed = true;
    return 0;
}

int pcCloseMeta(lua_State* L) {
    auto* p = static_cast<LuaPc*>(luaL_checkudata(L, 1, pcType));
    if (!p->closed && !p->busy) {
        p->release();
        lua_pushnil(L);
        lua_setiuservalue(L, 1, 1);
    }
    return 0;
}

// ---- boxkit.new{...} --------------------------------------------------------------------------

// What boxkit.new reads from its table before anything is built. It lives in a userdata, so
// that a Lua error raised while reading leaves it to the collector.
struct Options {
    bool host = false;
    uint8_t mode = 3;
    uint8_t kbflags = 0;
    std::string screen;
    enum class Printers : uint8_t { Default, List, Cups, Lp } printers = Printers::Default;
    std::vector<uint8_t> printerList;
    enum class Directory : uint8_t { Memory, Host } directory = Directory::Memory;
    std::vector<std::string> folders;
    std::vector<std::pair<char, std::string>> drives;
    uint64_t ringNs = 0, cellNs = 0;
};
constexpr const char* optionsType = "boxkit.options";

int optionsCollect(lua_State* L) {
    static_cast<Options*>(luaL_checkudata(L, 1, optionsType))->~Options();
    return 0;
}

// An option's value as a byte; raises a Lua error naming the option otherwise.
uint8_t byteOption(lua_State* L, int idx, const char* name) {
    if (!lua_isinteger(L, idx) || lua_tointeger(L, idx) < 0 || lua_tointeger(L, idx) > 255)
        luaL_error(L, "boxkit.new: option '%s' takes a whole number from 0 to 255, not %s", name,
                   luaL_tolstring(L, idx, nullptr));
    return static_cast<uint8_t>(lua_tointeger(L, idx));
}

uint64_t nsOption(lua_State* L, int idx, const char* name) {
    if (!lua_isinteger(L, idx) || lua_tointeger(L, idx) < 0)
        luaL_error(L, "boxkit.new: turn_ns.%s takes a whole number of nanoseconds >= 0", name);
    return static_cast<uint64_t>(lua_tointeger(L, idx));
}

[[noreturn]] void optionError(lua_State* L, const char* name, const char* takes) {
    luaL_error(L, "boxkit.new: option '%s' takes %s, not %s", name, takes, luaL_typename(L, -1));
    std::terminate();  // not reached: luaL_error does not return
}

// Reads the table at idx into o, raising a Lua error at the first bad option.
void readOptions(lua_State* L, int idx, Options& o) {
    static const char* const known[] = {"machine", "mode",   "kbflags", "screen", "printers",
                                        "directory", "drives", "turn_ns", "wait",   nullptr};
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) luaL_error(L, "boxkit.new: option names are strings");
        bool found = false;
        for (const char* const* k = known; *k; ++k) found = found || std::strcmp(*k, lua_tostring(L, -1)) == 0;
        if (!found)
            luaL_error(L,
                       "boxkit.new: unknown option '%s' (machine, mode, kbflags, screen, printers, directory, "
                       "drives, turn_ns, wait)",
                       lua_tostring(L, -1));
    }
    if (lua_getfield(L, idx, "machine") != LUA_TNIL) {
        const char* m = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        if (std::strcmp(m, "sim") != 0 && std::strcmp(m, "host") != 0)
            optionError(L, "machine", "\"sim\" or \"host\"");
        o.host = std::strcmp(m, "host") == 0;
    }
    lua_pop(L, 1);
    if (lua_getfield(L, idx, "mode") != LUA_TNIL) o.mode = byteOption(L, -1, "mode");
    lua_pop(L, 1);
    if (lua_getfield(L, idx, "kbflags") != LUA_TNIL) o.kbflags = byteOption(L, -1, "kbflags");
    lua_pop(L, 1);
    if (lua_getfield(L, idx, "screen") != LUA_TNIL) {
        if (lua_type(L, -1) != LUA_TSTRING) optionError(L, "screen", "a string of exactly 4000 bytes");
        if (lua_rawlen(L, -1) != screenBytes)
            luaL_error(L, "boxkit.new: option 'screen' takes a string of exactly 4000 bytes, not %d",
                       static_cast<int>(lua_rawlen(L, -1)));
        o.screen.assign(lua_tostring(L, -1), screenBytes);
    }
    lua_pop(L, 1);
    const char* printersTake = "\"cups\", \"lp\" (with machine \"host\") or a list of at most 3 status bytes";
    const int pt = lua_getfield(L, idx, "printers");
    if (pt == LUA_TSTRING) {
        const char* s = lua_tostring(L, -1);
        if (std::strcmp(s, "cups") == 0)
            o.printers = Options::Printers::Cups;
        else if (std::strcmp(s, "lp") == 0)
            o.printers = Options::Printers::Lp;
        else
            optionError(L, "printers", printersTake);
        if (!o.host) luaL_error(L, "boxkit.new: printers \"%s\" needs machine = \"host\"", s);
    } else if (pt == LUA_TTABLE) {
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        if (n > 3) optionError(L, "printers", printersTake);
        o.printers = Options::Printers::List;
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, -1, k);
            o.printerList.push_back(byteOption(L, -1, "printers"));
            lua_pop(L, 1);
        }
    } else if (pt != LUA_TNIL) {
        optionError(L, "printers", printersTake);
    }
    lua_pop(L, 1);
    const char* directoryTakes = "\"memory\", \"host\" or a list of absolute folders";
    const int dt = lua_getfield(L, idx, "directory");
    if (dt == LUA_TSTRING) {
        const char* s = lua_tostring(L, -1);
        if (std::strcmp(s, "host") == 0)
            o.directory = Options::Directory::Host;
        else if (std::strcmp(s, "memory") != 0)
            optionError(L, "directory", directoryTakes);
    } else if (dt == LUA_TTABLE) {
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, -1, k);
            if (lua_type(L, -1) != LUA_TSTRING || lua_tostring(L, -1)[0] != '/')
                optionError(L, "directory", directoryTakes);
            o.folders.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    } else if (dt != LUA_TNIL) {
        optionError(L, "directory", directoryTakes);
    }
    lua_pop(L, 1);
    const char* drivesTake = "a list of drives such as {\"C=/srv/reports\"}";
    const int drt = lua_getfield(L, idx, "drives");
    if (drt == LUA_TTABLE) {
        if (o.directory != Options::Directory::Memory || !o.folders.empty())
            luaL_error(L, "boxkit.new: options 'drives' and 'directory' exclude each other");
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, -1, k);
            const auto drive = lua_type(L, -1) == LUA_TSTRING ? parseDrive(lua_tostring(L, -1)) : std::nullopt;
            if (!drive) optionError(L, "drives", drivesTake);
            o.drives.push_back(*drive);
            lua_pop(L, 1);
        }
    } else if (drt != LUA_TNIL) {
        optionError(L, "drives", drivesTake);
    }
    lua_pop(L, 1);
    const int tt = lua_getfield(L, idx, "turn_ns");
    if (tt == LUA_TTABLE) {
        if (lua_getfield(L, -1, "ring") != LUA_TNIL) o.ringNs = nsOption(L, -1, "ring");
        lua_pop(L, 1);
        if (lua_getfield(L, -1, "cell") != LUA_TNIL) o.cellNs = nsOption(L, -1, "cell");
        lua_pop(L, 1);
    } else if (tt != LUA_TNIL) {
        optionError(L, "turn_ns", "a table such as {ring = 5000000, cell = 10000}");
    }
    lua_pop(L, 1);
    const int wt = lua_getfield(L, idx, "wait");
    if (wt != LUA_TNIL && wt != LUA_TFUNCTION) optionError(L, "wait", "a function(kind, turns)");
    lua_pop(L, 1);
}

// Tells the PC's wait callback of a busy-wait, during a routine. An error in the callback is
// kept and raised once the routine has returned.
// The callback is the PC userdata's user value, so that a callback that names its own PC
// does not keep it from being collected.
void callWait(LuaPc& p, WaitKind kind, uint32_t turns) noexcept {
    lua_State* L = p.L;
    if (L == nullptr || !p.hasWait || p.self == 0 || !lua_checkstack(L, 4)) return;
    const int top = lua_gettop(L);
    lua_getiuservalue(L, p.self, 1);
    lua_pushstring(L, kind == WaitKind::Ring ? "ring" : "cell");
    lua_pushinteger(L, static_cast<lua_Integer>(turns));
    if (lua_pcall(L, 2, 0, 0) != LUA_OK && p.waitError.empty()) {
        // Only the plain conversions, which call no metamethod and so cannot raise here.
        const int t = lua_type(L, -1);
        try {
            if (t == LUA_TSTRING || t == LUA_TNUMBER)
                p.waitError = lua_tostring(L, -1);
            else
                p.waitError = std::string("boxkit: the wait callback raised an error object (a ") + lua_typename(L, t) + ")";
        } catch (...) {
        }
    }
    lua_settop(L, top);
}

// Builds the machine the options describe into p; the failure's message, or empty.
std::string build(LuaPc& p, const Options& o) {
    try {
        if (!o.drives.empty())
            p.dir = std::make_shared<DosDrives>(o.drives);
        else if (o.directory == Options::Directory::Host)
            p.dir = std::make_shared<HostDirectory>();
        else {
            auto memory = std::make_shared<MemoryDirectory>();
            for (const std::string& f : o.folders) memory->add(f);
            p.dir = std::move(memory);
        }
        if (o.host) {
            p.host = std::make_unique<HostPc>();
            HostSetup setup;
            setup.printers = o.printers == Options::Printers::Lp     ? HostSetup::PrinterSource::Lp
                             : o.printers == Options::Printers::List ? HostSetup::PrinterSource::Simulated
                                                                     : HostSetup::PrinterSource::Cups;
            setup.simulatedPrinters = o.printerList;
            configure(*p.host, setup);
            p.host->setDirectory(p.dir);
            p.screen = &p.host->sim();
            p.pc = p.host.get();
        } else {
            p.sim = std::make_unique<SimPc>();
            p.sim->setPrinters(o.printerList);
            p.screen = p.sim.get();
            p.pc = p.sim.get();
        }
        SimPc& s = *p.screen;
        s.setDirectory(p.dir);
        s.setMode(o.mode);
        s.keyboardFlags().store(o.kbflags);
        if (!o.screen.empty()) o.screen.copy(reinterpret_cast<char*>(s.videoMemory(segmentFor(o.mode))), screenBytes);
        s.setTurnNanoseconds(WaitKind::Ring, o.ringNs);
        s.setTurnNanoseconds(WaitKind::Cell, o.cellNs);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Makes a PC from the options table at idx (0 or nil: none) and pushes it.
int newPc(lua_State* L, int idx) {
    const bool given = idx != 0 && !lua_isnoneornil(L, idx);
    if (given) luaL_checktype(L, idx, LUA_TTABLE);
    auto* o = new (lua_newuserdatauv(L, sizeof(Options), 0)) Options();
    luaL_setmetatable(L, optionsType);
    if (given) readOptions(L, idx, *o);

    auto* p = new (lua_newuserdatauv(L, sizeof(LuaPc), 1)) LuaPc();
    const int pcIdx = lua_gettop(L);
    luaL_setmetatable(L, pcType);
    bool failed = false;
    {
        const std::string error = build(*p, *o);
        if (!error.empty()) {
            lua_pushfstring(L, "boxkit.new: %s", error.c_str());
            failed = true;
        }
    }
    if (failed) {
        p->release();
        return lua_error(L);
    }
    if (given && lua_getfield(L, idx, "wait") == LUA_TFUNCTION) {
        lua_setiuservalue(L, pcIdx, 1);
        p->hasWait = true;
        bool set = true;
        try {
            p->screen->setWaitHandler([p](WaitKind kind, uint32_t turns) { callWait(*p, kind, turns); });
        } catch (...) {
            set = false;
        }
        if (!set) return luaL_error(L, "boxkit.new: out of memory");
    } else if (given) {
        lua_pop(L, 1);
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

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// boxkit.date(year, month, day) or boxkit.date("YYYY-MM-DD"): a DATE.
int moduleDate(lua_State* L) {
    lua_Integer y = 0, m = 0, d = 0;
    if (lua_type(L, 1) == LUA_TSTRING) {
        const char* s = lua_tostring(L, 1);
        int yy = 0, mm = 0, dd = 0;
        char tail = 0;
        if (lua_rawlen(L, 1) != 10 || std::sscanf(s, "%4d-%2d-%2d%c", &yy, &mm, &dd, &tail) != 3)
            return luaL_error(L, "boxkit.date: a date is written YYYY-MM-DD, not '%s'", s);
        y = yy, m = mm, d = dd;
    } else {
        y = luaL_checkinteger(L, 1);
        m = luaL_checkinteger(L, 2);
        d = luaL_checkinteger(L, 3);
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool ok = y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 &&
                    d <= days[m - 1] + (m == 2 && leapYear(static_cast<int>(y)) ? 1 : 0);
    if (!ok) return luaL_error(L, "boxkit.date: %d-%d-%d is no calendar date from year 1 to 9999", y, m, d);
    pushDate(L, static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
    return 1;
}

int dateToString(lua_State* L) {
    const auto* d = static_cast<const Date*>(luaL_checkudata(L, 1, dateType));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
    lua_pushstring(L, buf);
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
    const char* k = luaL_checkstring(L, 2);
    if (std::strcmp(k, "year") == 0)
        lua_pushinteger(L, d->year);
    else if (std::strcmp(k, "month") == 0)
        lua_pushinteger(L, d->month);
    else if (std::strcmp(k, "day") == 0)
        lua_pushinteger(L, d->day);
    else
        lua_pushnil(L);
    return 1;
}

// Missing methods: a routine or builtin in another case, or a clear error.
int methodsIndex(lua_State* L) {
    size_t len = 0;
    const char* name = lua_tolstring(L, 2, &len);
    if (lua_type(L, 2) != LUA_TSTRING) return luaL_error(L, "boxkit: a PC's methods are named by strings");
    bool found = false;
    {
        const std::string upper = script::upperName(std::string_view(name, len));
        if (upper != std::string_view(name, len)) {
            lua_pushlstring(L, upper.data(), upper.size());
            found = lua_rawget(L, 1) != LUA_TNIL;
            if (!found) lua_pop(L, 1);
        }
    }
    if (found) return 1;
    return luaL_error(L, "boxkit: a PC has no routine, builtin or method named '%s'", name);
}

// Adds each routine and builtin to the table at -1, as methods (no default PC) or as
// functions of the default PC (the PC at defaultIdx).
void addCallables(lua_State* L, int defaultIdx) {
    for (const RoutineEntry& e : routines()) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(e.routine));
        if (defaultIdx != 0) {
            lua_pushvalue(L, defaultIdx);
            lua_pushcclosure(L, routineFunction, 2);
        } else {
            luaL_getmetatable(L, pcType);
            lua_pushcclosure(L, routineMethod, 2);
        }
        lua_setfield(L, -2, std::string(e.name).c_str());
    }
    for (const script::Builtin& b : script::builtins()) {
        lua_pushlightuserdata(L, const_cast<script::Builtin*>(&b));
        if (defaultIdx != 0) {
            lua_pushvalue(L, defaultIdx);
            lua_pushcclosure(L, builtinFunction, 2);
        } else {
            lua_pushcclosure(L, builtinMethod, 1);
        }
        lua_setfield(L, -2, std::string(b.name).c_str());
    }
}

int blockToString(lua_State* L) {
    lua_pushliteral(L, "{||}");
    return 1;
}

}  // namespace

}  // namespace boxkit::lua

extern "C" __attribute__((visibility("default"))) int luaopen_boxkit(lua_State* L) {
    using namespace boxkit::lua;
    luaL_checkversion(L);

    luaL_newmetatable(L, optionsType);
    lua_pushcfunction(L, optionsCollect);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    luaL_newmetatable(L, refType);
    lua_pushcfunction(L, refToString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);

    luaL_newmetatable(L, dateType);
    const luaL_Reg dateMeta[] = {{"__tostring", dateToString}, {"__eq", dateEq}, {"__index", dateIndex}, {nullptr, nullptr}};
    luaL_setfuncs(L, dateMeta, 0);
    lua_pop(L, 1);

    // The one BLOCK value a builtin hands back; any value of no listed type passes as one.
    luaL_newmetatable(L, blockType);
    lua_pushcfunction(L, blockToString);
    lua_setfield(L, -2, "__tostring");
    lua_newuserdatauv(L, 0, 0);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "value");
    lua_pop(L, 1);

    luaL_newmetatable(L, pcType);
    lua_newtable(L);  // the methods
    addCallables(L, 0);
    const luaL_Reg methods[] = {{"call", pcCall},     {"screen", pcScreen}, {"text", pcText},
                                {"kbflags", pcKbflags}, {"mode", pcMode},     {"cwd", pcCwd},
                                {"close", pcClose},   {"closed", pcClosed}, {nullptr, nullptr}};
    luaL_setfuncs(L, methods, 0);
    lua_newtable(L);
    lua_pushcfunction(L, methodsIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "__index");
    const luaL_Reg meta[] = {{"__gc", pcCollect}, {"__close", pcCloseMeta}, {"__tostring", pcToString}, {nullptr, nullptr}};
    luaL_setfuncs(L, meta, 0);
    lua_pushliteral(L, "boxkit.pc");
    lua_setfield(L, -2, "__name");
    lua_pop(L, 1);

    // The module: its own functions, the default PC, and each routine and builtin on it.
    newPc(L, 0);
    const int defaultPc = lua_gettop(L);
    lua_newtable(L);
    const luaL_Reg functions[] = {{"new", moduleNew}, {"ref", moduleRef}, {"date", moduleDate}, {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
    addCallables(L, defaultPc);
    lua_pushvalue(L, defaultPc);
    lua_pushcclosure(L, moduleCall, 1);
    lua_setfield(L, -2, "call");
    lua_pushvalue(L, defaultPc);
    lua_setfield(L, -2, "default");
    luaL_getmetatable(L, blockType);
    lua_getfield(L, -1, "value");
    lua_setfield(L, -3, "block");
    lua_pop(L, 1);
    lua_pushliteral(L, BOXKIT_VERSION);
    lua_setfield(L, -2, "version");
    lua_remove(L, defaultPc);
    return 1;
}
