-- Runs the README's Lua example, so that what it shows keeps working.
--   lua5.4 readme_test.lua README.md
local f = assert(io.open(arg[1], "r"))
local text = f:read("a")
f:close()
local code = text:match("\n```lua\n(.-)\n```")
assert(code, "no Lua example in " .. arg[1])
local printed = {}
local function show(...)
  local parts = table.pack(...)
  for k = 1, parts.n do parts[k] = tostring(parts[k]) end
  printed[#printed + 1] = table.concat(parts, "\t", 1, parts.n)
end
local env = setmetatable({ print = show },
  { __index = _G })
assert(load(code, "=README.md", "t", env))()
assert(printed[1] == "b\t4000", "the README's example printed " .. tostring(printed[1]))
assert(select(2, printed[2]:gsub("\n", "")) == 25 and printed[2]:find("│ Hello", 1, true), "no box on the screen")
print("the README's Lua example ran")
