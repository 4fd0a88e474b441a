-- A menu opens from its centre, shows its choices, and closes again, through the Lua module.
--   lua5.4 examples/embed/menu.lua
-- With the module installed below a prefix other than /usr, point Lua at it first:
--   LUA_CPATH="PREFIX/lib/x86_64-linux-gnu/lua/5.4/?.so;;" lua5.4 examples/embed/menu.lua
local boxkit = require "boxkit"

local pc <close> = boxkit.new { mode = 3 }
pc:ATT(0, 0, 24, 79, 0x17, "\176")          -- a shaded desktop (byte B0h)
pc:PRNT(0, 0, " Reports" .. string.rep(" ", 72), 0x70)

-- What the box and its shadow will cover, to close it with later.
local under = pc:SAVESCREEN(5, 10, 16, 51)
pc:XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, "", 7)
pc:PRNT(6, 12, "Choose a report", 0x1F)
local choices = { "1  Customers by town", "2  Sales by region", "3  Stock on hand" }
for k, choice in ipairs(choices) do pc:PRNT(7 + k, 14, choice, 0x1E) end
pc:ATT(8, 12, 8, 12 + pc:BIGELEM(choices) + 2, 0x70)  -- the highlighted choice
print(pc:text())                            -- the screen with the menu open

pc:IMBOX(5, 10, 16, 51, under, 3)           -- the menu closes, a cell at a time
assert(pc:SAVESCREEN(5, 10, 16, 51) == under, "the desktop is whole again")
print(pc:text("ascii"))                     -- and without it, in ASCII shapes
