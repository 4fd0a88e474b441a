-- Runs one script of examples/ through `boxkit run --format json --trace` and, translated to
-- Lua, through the Lua module with a recorder, and checks that both end with the same screens,
-- machine state and results of each call statement, and record the same events in order.
--   lua5.4 examples_test.lua TOOL BK2LUA SCRIPT
local tool, bk2lua, script = ...
package.path = arg[0]:gsub("[^/]*$", "") .. "?.lua;" .. package.path
local json = require "json"
local boxkit = require "boxkit"

local function run(command)
  local f = assert(io.popen(command, "r"))
  local out = f:read("a")
  local ok, how, status = f:close()
  assert(ok, ("%s: %s %s"):format(command, how, status))
  return out
end

local function hex(bytes)
  return (bytes:gsub(".", function(c) return ("%02x"):format(c:byte()) end))
end

-- A Lua value in the JSON report's form of a value.
local function form(v)
  local t = type(v)
  if v == nil then return { type = "NIL" } end
  if t == "string" then return { type = "CHARACTER", hex = hex(v) } end
  if t == "number" then return { type = "NUMERIC", value = v } end
  if t == "boolean" then return { type = "LOGICAL", value = v } end
  if v == boxkit.block then return { type = "BLOCK" } end
  if t == "userdata" and getmetatable(v).__name == "boxkit.date" then
    return { type = "DATE", value = tostring(v) }
  end
  if t == "table" then
    local out = {}
    for k = 1, v.n or #v do out[k] = form(v[k]) end
    return { type = "ARRAY", value = out }
  end
  error("no JSON form for " .. tostring(v))
end

local function same(a, b, path, problems)
  if type(a) == "table" and type(b) == "table" then
    for k, x in pairs(a) do same(x, b[k], path .. "." .. tostring(k), problems) end
    for k, y in pairs(b) do
      if a[k] == nil then same(nil, y, path .. "." .. tostring(k), problems) end
    end
  elseif a ~= b then
    problems[#problems + 1] = ("%s: boxkit run has %s, Lua has %s"):format(path, tostring(a), tostring(b))
  end
end

local expected = json.decode(run(("%q run --format json --trace %q"):format(tool, script)))
-- A call event's line is the script's, which the Lua chunk does not know.
for _, e in ipairs(expected.trace) do e.line = nil end
local chunk = assert(load(run(("%q %q"):format(bk2lua, script)), "=" .. script))

-- As boxkit run's simulated PC: the host's own change of directory.
local trace = {}
local pc = boxkit.new {
  directory = "host",
  recorder = function(e)
    if e.op == "chdir" then e.path = hex(e.path) end
    trace[#trace + 1] = e
  end,
}
local results = {}
chunk(pc, boxkit, function(line, name, value)
  results[#results + 1] = { line = line, name = name, result = form(value) }
  return value
end, function() end)

local got = {
  format = 1,
  mode = pc:mode(),
  results = results,
  b800 = hex(pc:screen("b800")),
  b000 = hex(pc:screen("b000")),
  kbflags = pc:kbflags(),
  cwd = pc:cwd(),
  trace = trace,
}
local problems = {}
same(expected, got, "report", problems)
if #problems > 0 then
  io.stderr:write(script, ": the Lua run differs\n", table.concat(problems, "\n", 1, math.min(#problems, 20)), "\n")
  os.exit(1)
end
print(("%s: %d results, %d events, screens and machine state agree"):format(script, #results, #trace))
