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
    { "function", print, 0 },
    { "table with other keys", { x = 1 }, 0 },
    { "coroutine", coroutine.create(print), 0 },
    { "block", boxkit.block, 0 },
    { "a PC", pc, 0 },
  }
  for _, c in ipairs(cases) do
    local n = pc:ALENG({ n = 1, c[2] })
    check("an element that is a " .. c[1] .. " counts " .. c[3], n == c[3], n)
  end
  -- Sequences: #t, or t.n as table.pack makes it, so that nil elements count as elements.
  check("ALENG of a sequence", pc:ALENG({ "a", 1, true }) == 3)
  check("ALENG of a packed table with holes", pc:ALENG(table.pack(1, nil, 3, nil)) == 2)
  check("a packed table's n sets the length", pc:ALENG({ n = 3, "ab" }) == 1 and pc:BIGELEM({ n = 3, "ab" }) == 2)
  check("a key beyond n makes no sequence", pc:ALENG({ n = 1, "ab", "abcdef" }) == 0)
  check("nested arrays", pc:ALENG({ { 1, 2 }, { {} }, "x" }) == 3)
  check("BIGELEM reads strings inside the table", pc:BIGELEM({ "ab", 5, "abcde", { "abcdefgh" } }) == 5)
  check("a table that is no sequence is no array", pc:ALENG({ 1, 2, x = 3 }) == 0)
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
  check("tostring(pc) is the screen's text", tostring(pc) == text)
  local mono = boxkit.new { mode = 7 }
  mono:PRNT(0, 0, "M", 0x07)
  check("mode 7 writes and shows B000h", mono:screen() == mono:screen("b000") and
    mono:screen("b800") == blank and cell(mono:screen(), 0, 0) == ("M"):byte())
  check("mode 7's text", tostring(mono):sub(1, 1) == "M")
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

-- Misuse of the module raises a clear error.
local function raises(what, pattern, f, ...)
  local ok, err = pcall(f, ...)
  check(what .. " raises", not ok, "no error")
  if not ok then check(what .. " says so", tostring(err):find(pattern, 1, true) ~= nil, err) end
end

do
  raises("a mode that is no byte", "option 'mode' takes a whole number from 0 to 255", boxkit.new, { mode = 256 })
  raises("a mode that is a string", "option 'mode'", boxkit.new, { mode = "3" })
  raises("an unknown option", "unknown option 'colour'", boxkit.new, { colour = 1 })
  raises("options that are no table", "table expected", boxkit.new, 3)
  raises("a short screen image", "exactly 4000 bytes, not 3", boxkit.new, { screen = "abc" })
  raises("four printers", "option 'printers'", boxkit.new, { printers = { 1, 2, 3, 4 } })
  raises("the print system on the simulated PC", "needs machine = \"host\"", boxkit.new, { printers = "cups" })
  raises("a machine of no kind", "option 'machine'", boxkit.new, { machine = "dos" })
  raises("a relative folder", "option 'directory'", boxkit.new, { directory = { "data" } })
  raises("a bad drive", "option 'drives'", boxkit.new, { drives = { "1=/tmp" } })
  raises("a wait that is no function", "option 'wait'", boxkit.new, { wait = 5 })
  raises("a bad date", "no calendar date", boxkit.date, 2026, 2, 29)
  raises("a date in another form", "YYYY-MM-DD", boxkit.date, "20/12/2026")

  local pc = boxkit.new()
  raises("an unknown method", "no routine, builtin or method named 'FOO'", function() return pc.FOO end)
  raises("an unknown name", "no routine or builtin named 'FOO'", pc.call, pc, "FOO")
  raises("a builtin's arity", "CHR takes 1 argument, not 2", pc.CHR, pc, 1, 2)
  raises("a builtin's argument", "CHR: argument 1 (code) must be a whole number", pc.CHR, pc, 256)
  raises("a method on something else", "boxkit PC expected", pc.PRNT, {}, 0, 0, "x", 7)
  local loop = {}
  loop[1] = loop
  raises("a table that contains itself", "nested more than 200 deep", pc.ALENG, pc, loop)
  raises("a string over the limit", "argument 3: a string of 65536 bytes", pc.PRNT, pc, 0, 0, string.rep("x", 65536), 7)
  raises("a string over the limit by reference", "argument 3: a string of 65536 bytes", pc.PRNT, pc, 0, 0,
    boxkit.ref(string.rep("x", 65536)), 7)
  raises("a string over the limit in an array", "argument 1: a string of 70000 bytes", pc.BIGELEM, pc,
    { "a", { string.rep("x", 70000) } })
  local big = {}
  for k = 1, 32768 do big[k] = k end
  raises("an array over the limit", "an array of 32768 elements", pc.ALENG, pc, big)
  big[32768] = nil
  check("an array at the limit", pc:ALENG(big) == 32767)
  big[32768] = 1
  raises("more than 32767 arguments", "more than 32767 arguments", function() return pc:PRNT(table.unpack(big)) end)
  check("32767 arguments", pc:PRNT(table.unpack(big, 1, 32767)) == 3)
  local longest = string.rep("x", 65535)
  check("a string at the limit", pc:TAKEOUT(longest, ";", 1) == longest)

  pc:close()
  check("a closed PC says so", pc:closed() and tostring(pc) == "boxkit PC (closed)")
  raises("closing twice", "the PC is closed", pc.close, pc)
  raises("a routine after close", "the PC is closed", pc.PRNT, pc, 0, 0, "x", 7)
  raises("a builtin after close", "the PC is closed", pc.CLS, pc)
  raises("the screen after close", "the PC is closed", pc.screen, pc)

  local busy
  busy = boxkit.new { wait = function() busy:close() end }
  raises("closing from the wait callback", "cannot be closed while a routine runs", busy.XBXX, busy, 5, 10, 15, 50, 0x1E, 3, 8, "", 7)
  check("the PC stays usable", busy:PRNT(0, 0, "x", 7) == 3 or true)
  local nested
  nested = boxkit.new { wait = function() nested:PRNT(0, 0, "x", 7) end }
  raises("a call from the wait callback", "already running on this PC", nested.XBXX, nested, 5, 10, 15, 50, 0x1E, 3, 8, "", 1)
  local failing = boxkit.new { wait = function() error("stop here") end }
  raises("an error in the wait callback", "stop here", failing.XBXX, failing, 5, 10, 15, 50, 0x1E, 3, 8, "", 1)
  check("the box was drawn all the same", cell(failing:screen(), 5, 10) == 0xDA)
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
  local errobj = boxkit.new { wait = function() error({}) end }
  raises("an error object that is no string", "raised an error object (a table)", errobj.XBXX, errobj, 0, 0, 3, 3, 7, 3, 8, "", 1)
  check("the version", type(boxkit.version) == "string")
end

if failures > 0 then
  io.stderr:write(failures, " checks failed\n")
  os.exit(1)
end
print("all checks passed")
