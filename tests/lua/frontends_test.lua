-- The cases of tests/frontends/cases.json, which the C and Python front ends run too, run
-- through the Lua module: the same values, the same limits, the same refusals.
--   lua5.4 frontends_test.lua CASES.json
package.path = arg[0]:gsub("[^/]*$", "") .. "?.lua;" .. package.path
local json = require "json"
local boxkit = require "boxkit"

-- A JSON string's characters U+0000 to U+00FF as the bytes they stand for.
local function bytes(s)
  local out = {}
  for _, c in utf8.codes(s) do
    assert(c <= 0xFF, "a byte string holds U+0000 to U+00FF only")
    out[#out + 1] = string.char(c)
  end
  return table.concat(out)
end

-- Why a neutral value cannot be built in Lua; raised as an error of this table's kind.
local Unbuildable = {}

local function dateOf(text)
  local y, m, d = text:match("^(%d%d%d%d)-(%d%d)-(%d%d)$")
  local ok, date = pcall(boxkit.date, tonumber(y), tonumber(m), tonumber(d))
  if not ok then error(setmetatable({ why = "boxkit.date cannot hold " .. text }, Unbuildable)) end
  return date
end

-- A neutral value as the Lua value that stands for it.
local function value(v)
  if v == json.null then return nil end
  local t = type(v)
  if t == "boolean" or t == "number" then return v end
  assert(t == "table", "not a neutral value")
  if v[1] ~= nil or next(v) == nil then -- a JSON list
    local out = { n = #v }
    for k = 1, #v do out[k] = value(v[k]) end
    return out
  end
  if v.double ~= nil then return v.double + 0.0 end
  if v.bytes ~= nil then return bytes(v.bytes):rep(v.times or 1) end
  if v.date ~= nil then return dateOf(v.date) end
  if v.array ~= nil then return value(v.array) end
  if v["repeat"] ~= nil then
    local element, out = value(v["repeat"]), { n = v.times }
    for k = 1, v.times do out[k] = element end -- one element object, reached times times
    return out
  end
  if v.nested ~= nil then
    local a = {}
    for _ = 2, v.nested do a = { a } end
    return a
  end
  if v.cycle ~= nil then
    local a = {}
    a[1] = a
    return a
  end
  if v.block ~= nil then return boxkit.block end
  if v.ref ~= nil then return boxkit.ref(value(v.ref)) end
  error("not a neutral value")
end

-- A case's arguments: a list of values, or one value repeated (omitted: none).
local function arguments(args)
  if args == nil then return { n = 0 } end
  return value(args)
end

-- Whether a Lua value is the expected one: numbers by value, the rest exactly.
local function same(got, expected)
  if type(expected) == "table" and type(got) == "table" then
    local n = expected.n or #expected
    if (got.n or #got) ~= n then return false end
    for k = 1, n do
      if not same(got[k], expected[k]) then return false end
    end
    return true
  end
  if type(expected) == "userdata" and type(got) == "userdata" and expected ~= boxkit.block then
    return tostring(got) == tostring(expected)
  end
  return got == expected
end

local function show(v)
  if type(v) == "string" then return ("%q"):format(#v > 40 and v:sub(1, 40) .. "..." or v) end
  return tostring(v)
end

local f = assert(io.open(arg[1], "r"))
local cases = json.decode(f:read("a"))
f:close()
assert(#cases > 0, "no cases")

local failures, skipped = 0, 0
local function fail(case, why)
  failures = failures + 1
  io.stderr:write("FAIL ", case.case, ": ", why, "\n")
end

local function run(case)
  local args = arguments(case.args)
  local expected = case.result ~= nil and value(case.result) or nil
  local pc <close> = boxkit.new()
  for _, before in ipairs(case.before or {}) do
    local b = arguments(before.args)
    pc:call(bytes(before.call), table.unpack(b, 1, b.n))
  end
  local ok, got = pcall(pc.call, pc, bytes(case.call), table.unpack(args, 1, args.n))
  if case.error then
    if ok then
      fail(case, "no error; the result was " .. show(got))
    elseif type(got) ~= "table" or got.status ~= case.error.status then
      fail(case, ("status %s, not %s (%s)"):format(type(got) == "table" and got.status or "none", case.error.status,
        tostring(got)))
    elseif not tostring(got):find(bytes(case.error.message), 1, true) then
      fail(case, ("the message %q does not say %q"):format(tostring(got), case.error.message))
    end
  elseif not ok then
    fail(case, "refused: " .. tostring(got))
  elseif not same(got, expected) then
    fail(case, ("%s, not %s"):format(show(got), show(expected)))
  else
    for k, v in pairs(case.refs or {}) do
      local ref = args[math.tointeger(tonumber(k))]
      if getmetatable(ref) == nil or not same(ref.value, value(v)) then
        fail(case, ("argument %s: %s, not %s"):format(k, show(ref and ref.value), show(value(v))))
      end
    end
  end
  local screen = pc:screen()
  for _, cell in ipairs(case.video or {}) do
    local want = bytes(cell.bytes)
    local at = 160 * cell.row + 2 * cell.col + 1
    local have = screen:sub(at, at + #want - 1)
    if have ~= want then fail(case, ("row %d, column %d: %s, not %s"):format(cell.row, cell.col, show(have), show(want))) end
  end
end

for _, case in ipairs(cases) do
  local ok, err = pcall(run, case)
  if not ok and getmetatable(err) == Unbuildable then
    skipped = skipped + 1
    print(("skip %s: %s"):format(case.case, err.why))
  elseif not ok then
    fail(case, tostring(err))
  end
end

if failures > 0 then
  io.stderr:write(failures, " of ", #cases, " cases failed\n")
  os.exit(1)
end
print(("%d cases agree, %d skipped"):format(#cases - skipped, skipped))
