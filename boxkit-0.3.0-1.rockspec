-- The Lua 5.4 module alone: `luarocks make` configures the project with BOXKIT_LUA_ONLY, which
-- builds the libraries the module is made of and installs boxkit.so into the rock's tree.
rockspec_format = "3.0"
package = "boxkit"
version = "0.3.0-1"
source = {
   url = "git+file://.",
}
description = {
   summary = "Text-screen, string and machine routines called by name, on a simulated PC",
   detailed = [[
boxkit calls text-screen, string and machine routines by name on a simulated PC
(or this computer's printers, keyboard and folders) and shows the 80 x 25 text
screen they leave. require "boxkit" gives PCs whose methods are the routines.]],
   license = "MIT",
   maintainer = "The boxkit authors",
   labels = { "terminal", "screen" },
}
dependencies = {
   "lua >= 5.4, < 5.5",
}
build = {
   type = "cmake",
   variables = {
      CMAKE_BUILD_TYPE = "Release",
      CMAKE_INSTALL_PREFIX = "$(PREFIX)",
      BOXKIT_LUA_ONLY = "ON",
      BOXKIT_LTO = "OFF",
      BOXKIT_INSTALL_LUADIR = "$(LIBDIR)",
   },
}
