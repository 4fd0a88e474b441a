-- The events of tests/frontends/events.json through the Lua module: for a sample of every kind,
-- each event table holds "op" and exactly the fields the C event carries for its kind, with the
-- values of the JSON trace (a path as its bytes, where the JSON has hex digits).
--   lua5.4 events_test.lua EVENTS.json
package.path = arg[0]:gsub("[^/]*$", "") .. "?.lua;" .. package.path
local json = require "json"
local boxkit = require "boxkit"

local file = assert(io.open(arg[1], "rb"))
local sample = json.decode(file:read("a"))
file:close()

local pc = boxkit.new { printers = sample.printers }
local events = {}
pc:on_event(function(e) events[#events + 1] = e end)
pc:run_script(sample.script, "events.bk")
pc:close()

local function hex(s)
  return (s:gsub(".", function(c) return ("%02x"):format(c:byte()) end))
end

local failures = 0
local function fail(k, text)
  failures = failures + 1
  io.stderr:write(("event %d: %s\n"):format(k, text))
end

if #events ~= #sample.trace then
  io.stderr:write(("%d events, the trace has %d\n"):format(#events, #sample.trace))
  os.exit(1)
end
local seen = {}
for k, want in ipairs(sample.trace) do
  local e = events[k]
  if e.op ~= want.op then fail(k, ("op %s, not %s"):format(tostring(e.op), want.op)) end
  seen[want.op] = true
  local named = { op = true }
  for _, key in ipairs(sample.fields[want.op]) do
    named[key] = true
    local have = e[key]
    if key == "path" and type(have) == "string" then have = hex(have) end
    if have ~= want[key] then fail(k, ("%s %s is %s, not %s"):format(want.op, key, tostring(have), tostring(want[key]))) end
  end
  for key in pairs(e) do
    if not named[key] then fail(k, ("%s carries %s, which its kind does not name"):format(want.op, key)) end
  end
end
for op in pairs(sample.fields) do
  if not seen[op] then fail(0, "the sample has no " .. op) end
end

if failures > 0 then os.exit(1) end
print(("%d events of every kind carry their fields"):format(#events))
