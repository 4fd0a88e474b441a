-- The Lua module's own behaviour: how Lua values reach the routines, what comes back, the
-- screen, boxkit.new's options, and the errors of misusing the module.
local boxkit = require "boxkit"

local failures = 0
local function check(what, ok, detail)
  if not ok then
    failures = failures + 1
    io.stderr:write("FAIL ", what, detail and (": " .. tostring(detail)) or "", "\n")
  end
end

-- The cell (character byte, attribute) at row, col of a 4000-byte screen.
local function cell(screen, row, col)
  local i = 2 * (80 * row + col) + 1
  return screen:byte(i), screen:byte(i + 1)
end

local blank = string.rep(" \7", 2000)

-- Values as the routines see them: ALENG counts the elements that hold a value of a listed type.
do
  local pc = boxkit.new()
  local cases = {
    { "nil", nil, 0 },
    { "string", "abc", 1 },
    { "empty string", "", 1 },
    { "integer", 7, 1 },
    { "float", 2.5, 1 },
    { "boolean", false, 1 },
    { "date", boxkit.date(2026, 12, 20), 1 },
    { "sequence", { 1, 2 }, 1 },
    { "empty table", {}, 1 },
    { "table with other keys", { x = 1 }, 1 },
    { "ref", boxkit.ref("x"), 1 },
    { "ref of a ref", boxkit.ref(boxkit.ref("x")), 0 },
    { "function", print, 0 },
    { "coroutine", coroutine.create(print), 0 },
    { "block", boxkit.block, 0 },
    { "a PC", pc, 0 },
  }
  for _, c in ipairs(cases) do
    local n = pc:ALENG({ n = 1, c[2] })
    check("an element that is a " .. c[1] .. " counts " .. c[3], n == c[3], n)
  end
  -- A table's elements are t[1] to t[t.n] with t.n set, as table.pack makes it (so that nil
  -- elements count), else t[1] to t[#t]; no other key is looked at, and no metamethod runs.
  check("ALENG of a sequence", pc:ALENG({ "a", 1, true }) == 3)
  check("ALENG of a packed table with holes", pc:ALENG(table.pack(1, nil, 3, nil)) == 2)
  check("a packed table's n sets the length", pc:ALENG({ n = 3, "ab" }) == 1 and pc:BIGELEM({ n = 3, "ab" }) == 2)
  check("elements beyond n are not read", pc:ALENG({ n = 1, "ab", "abcdef" }) == 1 and
    pc:BIGELEM({ n = 1, "ab", "abcdef" }) == 2)
  check("an n that is no whole number is a key like any other", pc:ALENG({ n = -1, "a" }) == 1 and
    pc:ALENG({ n = 2.5, "a", "b" }) == 2 and pc:ALENG({ n = "2", "a" }) == 1)
  check("nested arrays", pc:ALENG({ { 1, 2 }, { {} }, "x" }) == 3)
  check("BIGELEM reads strings inside the table", pc:BIGELEM({ "ab", 5, "abcde", { "abcdefgh" } }) == 5)
  check("keys besides the elements are not read", pc:ALENG({ 1, 2, x = 3 }) == 2)
  local trap = setmetatable({}, { __index = function() error("read through a metamethod") end,
    __len = function() error("length through a metamethod") end })
  check("a table's metamethods do not run", pc:ALENG(trap) == 0 and pc:ALENG({ trap, n = 1 }) == 1)
  check("a ref inside an array passes its value", pc:BIGELEM({ boxkit.ref("abc"), "a" }) == 3)
  -- Small calls are laid out in one pass, larger ones in two: the same values either way.
  check("an n of 0 makes an empty array of a table with elements", pc:ALENG({ n = 0, "a", "b" }) == 0 and
    pc:BIGELEM({ n = 0, "abc" }) == 0)
  -- One pass holds 80 views (arguments and elements): 79 and 80 elements in one argument, and
  -- 16 arguments of 4 elements (80 views) or with one of 5 (81), on either side of the edge.
  for _, extra in ipairs { 0, 1 } do
    local args = {}
    for k = 1, 15 do args[k] = { 1, 2, 3, 4 } end
    if extra == 1 then args[15][5] = 5 end
    local first = { "a", "bb", "ccc", "dddd" }
    check(("16 arguments in %d views"):format(80 + extra), pc:ALENG(first, table.unpack(args, 1, 15)) == 4 and
      pc:BIGELEM(first, table.unpack(args, 1, 15)) == 4)
  end
  for _, n in ipairs { 1, 15, 16, 17, 63, 64, 65, 78, 79, 80, 81, 200 } do
    local t = {}
    for k = 1, n do t[k] = k % 3 == 0 and string.rep("s", k) or (k % 3 == 1 and k or nil) end
    t.n = n
    local want = 0
    for k = 1, n do want = want + (t[k] ~= nil and 1 or 0) end
    local longest = n >= 3 and 3 * (n // 3) or 0
    check(("an array of %d elements"):format(n), pc:ALENG(t) == want and pc:BIGELEM(t) == longest and
      pc:ALENG(boxkit.ref(t)) == want and pc:ALENG(t, { t }, boxkit.ref({ t })) == want, n)
  end
  for depth = 6, 11 do
    local t = { "leaf" }
    for _ = 2, depth do t = { t, boxkit.date(2026, 12, 20) } end
    check(("arrays %d deep"):format(depth), pc:ALENG(t) == (depth == 1 and 1 or 2) and pc:ALENG({ n = 2, nil, t }) == 1)
  end
  local objects = setmetatable({ "a", "b" }, { __name = "something" })
  check("a table with a metatable is an array all the same", pc:ALENG(objects) == 2 and pc:ALENG({ objects }) == 1)
end

-- Numbers: integers beyond 32 bits and floats reach the routines as the runtime holds them,
-- and the routines take their low 16 bits, truncated.
do
  local pc = boxkit.new()
  pc:PRNT(0, 2.9, "a", 0x1F)
  pc:PRNT(1, (1 << 32) + 3, "b", 0x1F)
  pc:PRNT(2, 65536.0 + 4, "c", 0x1F)
  pc:PRNT(3, 0, "z\0y", 0x2F)
  local s = pc:screen()
  check("a float column is truncated", cell(s, 0, 2) == ("a"):byte())
  check("a 64-bit integer keeps its low 16 bits", cell(s, 1, 3) == ("b"):byte())
  check("a large float keeps its low 16 bits", cell(s, 2, 4) == ("c"):byte())
  local c0, a0 = cell(s, 3, 1)
  check("a string's zero bytes are its bytes", c0 == 0 and a0 == 0x2F and cell(s, 3, 2) == ("y"):byte())
end

-- Results come back as Lua values.
do
  local pc = boxkit.new { printers = { 0x90 } }
  local mode = pc:PRNT(0, 0, "x", 7)
  check("a NUMERIC result is a Lua integer", math.type(mode) == "integer" and mode == 3, mode)
  check("a CHARACTER result is a string", pc:TAKEOUT("a;b\0c;d", ";", 2) == "b\0c")
  check("a LOGICAL result is a boolean", type(pc:ISPRN(0)) == "boolean")
  check("a printer that is not installed is not ready", pc:ISPRN(3) == false)
  check("routines and builtins in any case", pc:takeout("a;b", ";", 2) == "b" and pc:Chr(65) == "A")
  check("a call by name in any case", pc:call("takeOut", "a;b", ";", 1) == "a")
  local d = pc:DATE("2026-12-20")
  check("a DATE result", tostring(d) == "2026-12-20" and d.year == 2026 and d.month == 12 and d.day == 20)
  check("dates compare by value", d == boxkit.date("2026-12-20") and d ~= boxkit.date(2026, 12, 21))
  check("a BLOCK result", pc:BLOCK() == boxkit.block and tostring(boxkit.block) == "{||}")
  check("SLEEP returns at once and INKEY has no key", pc:SLEEP(3600000) == nil and pc:INKEY() == 0)
end

-- A reference: the routine sees the by-reference flag and reads the value as passed by value.
do
  local pc = boxkit.new()
  local r = boxkit.ref("by reference")
  check("PRNT through a ref", pc:PRNT(5, 0, r, 0x0E) == 3)
  check("the ref holds its value after the call", r.value == "by reference")
  check("the ref's string reached the screen", cell(pc:screen(), 5, 3) == ("reference"):byte(1))
  local img = pc:SAVESCREEN(5, 0, 5, 1)
  check("a builtin takes a ref's value", pc:RESTSCREEN(6, 0, 6, 1, boxkit.ref(img)) == nil and
    cell(pc:screen(), 6, 0) == ("b"):byte())
  check("ATT fills with a character passed by reference", pc:ATT(7, 0, 7, 2, 0x70, boxkit.ref("#")) == 3 and
    cell(pc:screen(), 7, 1) == ("#"):byte())
end

-- The screen: 4000 bytes of the current mode's segment (or a named one), as text, tostring.
do
  local pc = boxkit.new()
  check("a new PC's screen is blank", pc:screen() == blank)
  pc:BXX(2, 10, 6, 30, 0x1F, 3, 8, "")
  local text = pc:text()
  check("text has 25 lines", select(2, text:gsub("\n", "")) == 25)
  check("text shows the frame's glyphs", text:find("┌───", 1, true) ~= nil)
  check("ASCII text shows its shapes", pc:text("ascii"):find("+---", 1, true) ~= nil)
  check("tostring(pc) names the PC", tostring(pc):find("^boxkit%.pc: 0x%x+$") ~= nil and
    tostring(pc) ~= tostring(boxkit.new()), tostring(pc))
  local mono = boxkit.new { mode = 7 }
  mono:PRNT(0, 0, "M", 0x07)
  check("mode 7 writes and shows B000h", mono:screen() == mono:screen("b000") and
    mono:screen("b800") == blank and cell(mono:screen(), 0, 0) == ("M"):byte())
  check("mode 7's text", mono:text():sub(1, 1) == "M")
end

-- boxkit.new's options set the machine up as boxkit run's do.
do
  local image = string.rep("A\x1F", 2000)
  local pc = boxkit.new { mode = 3, screen = image, kbflags = 0x20, printers = { 0x90, 0x10 } }
  check("a screen image", pc:screen() == image)
  pc:CAPSLOCK()
  check("the keyboard byte, with caps lock set", pc:kbflags() == 0x60, pc:kbflags())
  check("the second printer is installed", type(pc:ISPRN(1)) == "boolean" and pc:ISPRN(2) == false)
  local mem = boxkit.new { directory = { "/data/reports" } }
  check("an in-memory folder", mem:CDIR("/data/reports") == true and mem:cwd() == "/data/reports")
  check("a folder that is not there", mem:CDIR("/elsewhere") == false and mem:CURDIR() == "/data/reports")
  check("the default directory is in memory", boxkit.new():CDIR("/tmp") == false)
  local mode0 = boxkit.new { mode = 0 }
  check("the mode", mode0:mode() == 0 and mode0:PRNT(0, 0, "x", 7) == 0)

  -- The host machine with simulated printers and a DOS drive on a folder of its own.
  local dir = os.tmpname()
  os.remove(dir)
  assert(os.execute("mkdir -p '" .. dir .. "/REPORTS'"))
  local host = boxkit.new { machine = "host", printers = { 0x90 }, drives = { "C=" .. dir } }
  check("the host machine takes simulated printers", host:ISPRN(0) == pc:ISPRN(0) and host:ISPRN(1) == false)
  check("a DOS drive on a folder", host:CDIR("\\reports") == true and host:cwd() == "C:\\REPORTS", host:cwd())
  check("a folder that is not there", host:CDIR("\\missing") == false and host:CURDIR() == "C:\\REPORTS")
  check("no way out of the drive", host:CDIR("..\\..\\..") == true and host:cwd() == "C:\\", host:cwd())
  host:close()
  os.execute("rm -rf '" .. dir .. "'")

  local waits = {}
  local paced = boxkit.new { wait = function(kind, turns) waits[#waits + 1] = kind .. turns end }
  paced:XBXX(5, 10, 15, 50, 0x1E, 3, 8, "", 7)
  paced:IMBOX(5, 10, 15, 50, string.rep(" \7", 11 * 41), 2)
  check("the wait callback hears the rings", waits[1]:find("^ring%d+$") ~= nil, waits[1])
  check("and the cells", waits[#waits] == "cell2", waits[#waits])
  local none = boxkit.new { turn_ns = { ring = 0, cell = 0 } }
  check("turn durations", none:XBXX(5, 10, 15, 50, 0x1E, 3, 8, "", 7) == 3)
end

-- Misuse of the module, and what no routine could be handed, raise a boxkit.error: its status
-- the C interface's name of it (without BOXKIT_ERR_), code its number, message what tostring
-- gives.
local function raises(what, status, pattern, f, ...)
  local ok, err = pcall(f, ...)
  check(what .. " raises", not ok, "no error")
  if ok then return end
  check(what .. " says so", tostring(err):find(pattern, 1, true) ~= nil, err)
  if status then
    check(what .. " has its status", type(err) == "table" and err.status == status,
      type(err) == "table" and err.status or type(err))
  end
end

-- Options: the module's own checks of Lua types, and the machine description's.
do
  local cases = {
    { "a mode that is no byte", { mode = 256 }, "option 'mode' takes a whole number from 0 to 255" },
    { "a mode that is a string", { mode = "3" }, "option 'mode'" },
    { "an unknown option", { colour = 1 }, "unknown option 'colour'" },
    { "a short screen image", { screen = "abc" }, "exactly 4000 bytes, not 3" },
    { "four printers", { printers = { 1, 2, 3, 4 } }, "boxkit.new: at most 3 printers, not 4" },
    { "a printer status that is no byte", { printers = { 256 } }, "option 'printers'" },
    { "the print system on the simulated PC", { printers = "cups" }, "needs machine = \"host\"" },
    { "a print system of no kind", { machine = "host", printers = "ipp" }, "option 'printers'" },
    { "a machine of no kind", { machine = "dos" }, "option 'machine'" },
    { "a relative folder", { directory = { "data" } }, "boxkit.new: folder 'data' is not absolute" },
    { "a directory of no kind", { directory = "disk" }, "option 'directory'" },
    { "a bad drive", { machine = "host", drives = { "1=/tmp" } }, "a drive is a letter, '=' and a folder" },
    { "drives and a directory", { drives = { "C=/tmp" }, directory = "host" }, "exclude each other" },
    { "a turn that is negative", { turn_ns = { ring = -1 } }, "turn_ns.ring takes a whole number" },
    { "a misspelt turn", { turn_ns = { ringg = 5 } }, "unknown turn_ns key 'ringg' (ring, cell)" },
    { "a turn named by a number", { turn_ns = { 5 } }, "turn_ns key names are strings" },
    { "a keyboard byte past 255", { kbflags = 256 }, "option 'kbflags' takes a whole number from 0 to 255" },
    { "a wait that is no function", { wait = 5 }, "option 'wait'" },
    { "a recorder that is no function", { recorder = "x" }, "option 'recorder'" },
  }
  for _, c in ipairs(cases) do raises(c[1], "BAD_ARGUMENT", c[3], boxkit.new, c[2]) end
  raises("options that are no table", nil, "table expected", boxkit.new, 3)
  raises("a bad date", "BAD_ARGUMENT", "no calendar date", boxkit.date, 2026, 2, 29)
  raises("a date in another form", "BAD_ARGUMENT", "YYYY-MM-DD", boxkit.date, "20/12/2026")
  for _, text in ipairs({ "2024-1-5", "24-01-05", "2024-01-5", "2024-01-05x", "2024/01/05", "" }) do
    raises("the date text '" .. text .. "'", "BAD_ARGUMENT", "YYYY-MM-DD", boxkit.date, text)
  end
  local edge = boxkit.new { mode = 255, kbflags = 255 }
  check("mode and keyboard byte 255 are taken", edge:PRNT(0, 0, "", 7) == 255 and edge:kbflags() == 255)
  check("the last day of a leap year's February", tostring(boxkit.date(2024, 2, 29)) == "2024-02-29")

  -- What the host refuses is no misuse: nil, the message and the status come back.
  local pc, message, status = boxkit.new { machine = "host", drives = { "C=/nonexistent" } }
  check("a drive on a missing folder gives nil", pc == nil)
  check("and says why", type(message) == "string" and message:find("^boxkit%.new: no such folder: /nonexistent") ~= nil, message)
  check("and the host's status", status == "HOST", status)
end

-- Calls: names, builtins' arity and arguments, limits, closed PCs, callbacks.
do
  local pc = boxkit.new()
  raises("an unknown method", "BAD_ARGUMENT", "no routine, builtin or method named 'FOO'", function() return pc.FOO end)
  raises("a method named by a number", "BAD_ARGUMENT", "named by strings", function() return pc[1] end)
  raises("an unknown name", "UNKNOWN_ROUTINE", "boxkit: unknown routine 'FOO'", pc.call, pc, "FOO")
  raises("a name with a zero byte", "UNKNOWN_ROUTINE", "unknown routine 'PRNT\\x00X'", pc.call, pc, "PRNT\0X", 0, 0, "x", 7)
  raises("a name of control characters", "UNKNOWN_ROUTINE", "unknown routine '\\x1b[2J'", pc.call, pc, "\27[2J")
  raises("a huge name", "UNKNOWN_ROUTINE", "unknown routine '" .. ("N"):rep(60) .. "...'", pc.call, pc, ("N"):rep(100000))
  raises("a method with a zero byte", "BAD_ARGUMENT", "named 'PRNT\\x00X'", function() return pc["PRNT\0X"] end)
  check("the zero byte drew nothing", pc:screen() == blank)
  raises("a builtin's arity", "BAD_ARGUMENT", "boxkit: CHR: takes 1 argument, not 2", pc.CHR, pc, 1, 2)
  raises("a builtin's argument", "BAD_ARGUMENT", "boxkit: CHR: argument 1 (code) must be a whole number", pc.CHR, pc, 256)
  raises("a method on something else", nil, "boxkit.pc expected", pc.PRNT, {}, 0, 0, "x", 7)
end

-- The limits of one call, as the machine context has them (boxkit.limits): a value at a limit
-- passes, one past it is refused before anything is laid out, by routines and builtins alike.
do
  local L = boxkit.limits
  check("the documented limits", L.string == 65535 and L.array == 32767 and L.args == 32767 and L.depth == 200 and
    L.total_values == 4 << 20 and L.total_bytes == 128 << 20)
  local pc = boxkit.new()
  local longest = string.rep("x", L.string)
  local over = longest .. "x"
  check("a string at the limit", pc:TAKEOUT(longest, ";", 1) == longest)
  check("a string at the limit by reference", pc:TAKEOUT(boxkit.ref(longest), ";", 1) == longest)
  check("a string at the limit inside an array", pc:ALENG({ longest, { { longest } } }) == 2)
  check("a string at the limit inside a ref's array", pc:ALENG(boxkit.ref({ longest })) == 1)
  check("strings inside arrays are read whole", pc:BIGELEM({ "a", string.rep("x", 30000) }) == 30000)
  check("a string at the limit to a builtin", pc:REPLICATE(longest, 1) == longest)
  raises("a string over the limit", "STRING_TOO_LONG", "boxkit: PRNT: argument 3: string of 65536 bytes is longer than 65535",
    pc.PRNT, pc, 0, 0, over, 7)
  raises("a string over the limit by reference", "STRING_TOO_LONG", "argument 3: string of 65536 bytes", pc.PRNT, pc, 0, 0,
    boxkit.ref(over), 7)
  raises("a string over the limit in an array", "STRING_TOO_LONG",
    "argument 1, element 2, element 1: string of 70000 bytes", pc.BIGELEM, pc, { "a", { string.rep("x", 70000) } })
  raises("a string over the limit to a builtin", "STRING_TOO_LONG", "boxkit: REPLICATE: argument 1: string of 65536",
    pc.REPLICATE, pc, over, 1)

  local big = {}
  for k = 1, L.array do big[k] = k end
  check("an array at the limit", pc:ALENG(big) == L.array)
  big[L.array + 1] = 1
  raises("an array over the limit", "ARRAY_TOO_LONG", "argument 1: array of 32768 elements is longer than 32767", pc.ALENG,
    pc, big)
  raises("an array over the limit by its n", "ARRAY_TOO_LONG", "array of 40000 elements", pc.ALENG, pc, { n = 40000 })
  check("as many arguments as a call takes", pc:PRNT(table.unpack(big, 1, L.args)) == 3)
  raises("more arguments", "TOO_MANY_ARGS", "boxkit: PRNT: 32768 arguments, more than 32767", function()
    return pc:PRNT(table.unpack(big, 1, L.args + 1))
  end)

  local deep = {}
  for _ = 2, L.depth do deep = { deep } end
  check("arrays nested as deep as a call takes", pc:ALENG(deep) == 1)
  raises("one deeper", "TOO_DEEP", "arrays nested deeper than 200", pc.ALENG, pc, { deep })
  local refs = {}
  for _ = 2, L.depth do refs = { boxkit.ref(refs) } end
  check("a ref at every depth", pc:ALENG(refs) == 1 and pc:ALENG(refs, "x", boxkit.ref(refs)) == 1)
  local loop = {}
  loop[1] = loop
  raises("a table that contains itself", "TOO_DEEP", "argument 1, element 1 (x200): arrays nested deeper than 200",
    pc.ALENG, pc, loop)

  -- Totals count every value and byte, a table reached twice counted twice.
  local strings = {}
  for k = 1, L.total_bytes // (L.string + 1) + 1 do strings[k] = longest end
  raises("more string bytes than a call takes", "TOO_LARGE", "more than 134217728 string bytes in all", pc.ALENG, pc,
    strings)
  local shared = {}
  for k = 1, 1000 do shared[k] = big end
  big[L.array + 1] = nil
  raises("more values than a call takes", "TOO_LARGE", "more than 4194304 values in all", pc.ALENG, pc, shared)
  check("the PC stays usable after a refusal", pc:ALENG({ 1, 2 }) == 2)
end

-- A closed PC, and the PC from inside its own callbacks.
do
  local pc = boxkit.new()
  pc:close()
  check("a closed PC says so", pc:closed() and tostring(pc):find("^boxkit%.pc: 0x%x+ %(closed%)$") ~= nil, tostring(pc))
  raises("closing twice", "BAD_ARGUMENT", "the PC is closed", pc.close, pc)
  raises("a routine after close", "BAD_ARGUMENT", "the PC is closed", pc.PRNT, pc, 0, 0, "x", 7)
  raises("a builtin after close", "BAD_ARGUMENT", "the PC is closed", pc.CLS, pc)
  raises("the screen after close", "BAD_ARGUMENT", "the PC is closed", pc.screen, pc)

  local busy
  busy = boxkit.new { wait = function() busy:close() end }
  raises("closing from the wait callback", "BUSY", "the PC is inside a call (from one of its callbacks)", busy.XBXX,
    busy, 5, 10, 15, 50, 0x1E, 3, 8, "", 7)
  check("the PC stays open and usable", not busy:closed() and busy:PRNT(0, 0, "x", 7) == 3)
  -- Every way into the PC from its own callback is refused, and the call still runs to its end.
  local reentries = {
    { "a routine", function(p) return p:PRNT(0, 0, "x", 7) end, "boxkit: PRNT: the PC is inside a call" },
    { "a routine with a table", function(p) return p:ALENG({ 1 }) end, "boxkit: ALENG: the PC is inside a call" },
    { "a builtin", function(p) return p:CHR(65) end, "boxkit: CHR: the PC is inside a call" },
    { "a call by name", function(p) return p:call("takeout", "a", ";", 1) end, "boxkit: TAKEOUT: the PC is inside" },
    { "a script", function(p) return p:run_script("CLS()") end, "the PC is inside a call" },
    { "a new wait callback", function(p) return p:on_wait(nil) end, "boxkit: on_wait: the PC is inside a call" },
    { "a new recorder", function(p) return p:on_event(print) end, "boxkit: on_event: the PC is inside a call" },
  }
  for _, r in ipairs(reentries) do
    local nested
    nested = boxkit.new { wait = function() r[2](nested) end }
    raises(r[1] .. " from the wait callback", "BUSY", r[3], nested.XBXX, nested, 5, 10, 15, 50, 0x1E, 3, 8, "", 1)
    check(r[1] .. ": the box was drawn all the same", cell(nested:screen(), 5, 10) == 0xDA)
  end
  local failing = boxkit.new { wait = function() error("stop here") end }
  raises("an error in the wait callback", nil, "stop here", failing.XBXX, failing, 5, 10, 15, 50, 0x1E, 3, 8, "", 1)
  check("the box was drawn all the same", cell(failing:screen(), 5, 10) == 0xDA)
  local object = {}
  local throwing = boxkit.new { wait = function() error(object) end }
  local ok, err = pcall(throwing.XBXX, throwing, 0, 0, 3, 3, 7, 3, 8, "", 1)
  check("the callback's error object is raised itself", not ok and err == object, err)
  check("and only once", throwing:XBXX(0, 0, 3, 3, 7, 3, 8, "", 0) == 3)
  -- Any error value propagates, nil and false among them, from every kind of callback.
  local callbacks = {
    { "wait", function(p) return p:XBXX(0, 0, 3, 3, 7, 3, 8, "", 1) end, "on_wait" },
    { "recorder", function(p) return p:PRNT(0, 0, "x", 7) end, "on_event" },
    { "sleep", function(p) return p:SLEEP(1) end, "on_sleep" },
    { "key", function(p) return p:INKEY() end, "on_key" },
  }
  for _, c in ipairs(callbacks) do
    for _, value in ipairs({ "nil", "false" }) do
      local raised = nil
      if value == "false" then raised = false end
      local pc = boxkit.new { [c[1]] = function() error(raised) end }
      local ok, err = pcall(c[2], pc)
      check("error(" .. value .. ") in the " .. c[1] .. " callback reaches the caller", not ok and err == raised,
        tostring(ok) .. " " .. tostring(err))
      pc[c[3]](pc, nil)
      check("and is not raised again by the next call", (pcall(c[2], pc)))
    end
  end
end

-- A failure's status name and code are the library's status table's, on every path: the routine
-- call from inside a callback (which once reported anything but a refusal as NO_MEMORY), the
-- general call, a builtin's refusal and a script.
do
  local function failure(f)
    local ok, err = pcall(f)
    check("it fails", not ok and type(err) == "table", err)
    return type(err) == "table" and err.status, type(err) == "table" and err.code
  end
  local inner
  local pc
  pc = boxkit.new { wait = function() inner = { failure(function() return pc:PRNT(0, 0, "x", 7) end) } end }
  pc:XBXX(5, 10, 15, 50, 0x1E, 3, 8, "", 1)
  local cases = {
    { "a routine from its PC's callback", inner, "BUSY", 9 },
    { "a string past the limit", { failure(function() return pc:ALENG(string.rep("x", 65536)) end) }, "STRING_TOO_LONG", 3 },
    { "a builtin's refusal", { failure(function() return pc:CHR(300) end) }, "BAD_ARGUMENT", 8 },
    { "a script that does not parse", { failure(function() return pc:run_script("PRNT(") end) }, "SCRIPT", 15 },
  }
  for _, c in ipairs(cases) do
    local what, got, want, code = table.unpack(c)
    check(what .. ": its status", got ~= nil and got[1] == want and got[2] == code,
      got and (tostring(got[1]) .. " " .. tostring(got[2])) or "no failure")
  end
end

-- Events, waits, sleeps and keys reach Lua functions through the machine.
do
  local events = {}
  local pc = boxkit.new { recorder = function(e) events[#events + 1] = e end, printers = { 0x90 } }
  pc:PRNT(0, 1, "ab", 0x1F)
  pc:ISPRN(0)
  pc:CAPSLOCK()
  pc:CDIR("/")
  check("a call's name comes first", events[1].op == "call" and events[1].name == "PRNT", events[1] and events[1].op)
  check("a BIOS mode query", events[2].op == "vidmode")
  check("a store of a cell", events[3].op == "cell" and events[3].seg == "b800" and events[3].i == 1 and
    events[3].ch == ("a"):byte() and events[3].attr == 0x1F)
  local ops = {}
  for _, e in ipairs(events) do ops[#ops + 1] = e.op end
  ops = table.concat(ops, " ")
  check("printer, keyboard and directory events", ops:find("^call vidmode cell cell call equip prnstat call kbor call chdir$"),
    ops)
  for _, e in ipairs(events) do
    if e.op == "chdir" then check("the path's bytes", e.path == "/", e.path) end
    if e.op == "kbor" then check("the bits set", e.bits == 0x40, e.bits) end
    if e.op == "prnstat" then check("the printer", e.n == 0, e.n) end
  end
  local n = #events
  pc:on_event(nil)
  pc:PRNT(0, 0, "x", 7)
  check("no recorder, no events", #events == n)

  local slept, keys = {}, { 27, nil }
  local hooked = boxkit.new()
  hooked:on_sleep(function(ms) slept[#slept + 1] = ms end)
  hooked:on_key(function() return table.remove(keys, 1) end)
  check("SLEEP reaches the sleep callback", hooked:SLEEP(250) == nil and slept[1] == 250, slept[1])
  check("INKEY gives the key callback's key", hooked:INKEY() == 27)
  check("and 0 when it gives none", hooked:INKEY() == 0)
  hooked:run_script("SLEEP(40)\nSLEEP(2)")
  check("a script's SLEEP too", slept[2] == 40 and slept[3] == 2, #slept)
  hooked:on_key(function() return 65535 end)
  check("the highest key code", hooked:INKEY() == 65535)
  hooked:on_key(function() return 65536 end)
  raises("a key code past 65535", nil, "key code from 0 to 65535 or nil, not 65536", hooked.INKEY, hooked)
  hooked:on_key(function() return "a" end)
  raises("a key that is no key code", nil, "key code from 0 to 65535 or nil, not a", hooked.INKEY, hooked)
  hooked:on_sleep(function() error("no sleep") end)
  raises("an error in the sleep callback", nil, "no sleep", hooked.SLEEP, hooked, 1)
  raises("a callback that is no function", nil, "function expected", hooked.on_sleep, hooked, 5)
  raises("a script that does not parse", "SCRIPT", "<script>:1:", hooked.run_script, hooked, "PRNT(")
end

-- A routine's arguments never raise: the routines accept any argument list.
do
  local pc = boxkit.new()
  local lists = {
    {}, { nil }, { nil, nil, nil, nil, nil }, { "x", "y", "z" }, { {}, {}, {} }, { print, coroutine.create(print) },
    { true, false }, { -1, -1, -1, -1 }, { 1e308, -1e308, 0 / 0 }, { math.maxinteger, math.mininteger },
    { boxkit.date(1, 1, 1), boxkit.block }, { pc }, { { x = 1 }, setmetatable({}, { __index = error }) },
  }
  for _, name in ipairs { "PRNT", "ATT", "BXX", "XBXX", "IMBOX", "TAKEOUT", "ALENG", "BIGELEM", "CAPSLOCK", "CDIR", "ISPRN" } do
    for k, args in ipairs(lists) do
      local ok, err = pcall(pc[name], pc, table.unpack(args, 1, 5))
      check(("%s with argument list %d"):format(name, k), ok, err)
    end
  end
end

-- The default PC behind the module's functions; to-be-closed PCs; collected PCs.
do
  check("boxkit.PRNT runs on the default PC", boxkit.PRNT(24, 0, "default", 0x0F) == 3 and
    cell(boxkit.default:screen(), 24, 0) == ("d"):byte())
  check("boxkit.call on the default PC", boxkit.call("takeout", "a,b", ",", 2) == "b")
  check("builtins on the default PC", boxkit.REPLICATE("ab", 2) == "abab")
  local kept
  do
    local pc <close> = boxkit.new()
    kept = pc
  end
  check("a to-be-closed PC is closed", kept:closed())
  -- A PC whose wait callback names the PC itself is collected all the same.
  local collected = setmetatable({}, { __mode = "k" })
  for _ = 1, 50 do
    local pc
    pc = boxkit.new { wait = function() assert(pc) end }
    pc:XBXX(0, 0, 3, 3, 7, 3, 8, "", 1)
    collected[pc] = true
  end
  collectgarbage()
  collectgarbage()
  check("PCs with callbacks are collected", next(collected) == nil)
  local byname = 0
  local named = boxkit.new { wait = function() byname = byname + 1 end }
  named:call("xbxx", 0, 0, 3, 3, 7, 3, 8, "", 1)
  check("the wait callback in a call by name", byname > 0)
  check("the version", boxkit.version:find("^%d+%.%d+%.%d+$") ~= nil and boxkit._VERSION == "boxkit " .. boxkit.version,
    boxkit._VERSION)
  check("the default PC is no other", tostring(boxkit.default):find("^boxkit%.pc: ") ~= nil and
    boxkit.default ~= boxkit.new())
end

if failures > 0 then
  io.stderr:write(failures, " checks failed\n")
  os.exit(1)
end
print("all checks passed")
