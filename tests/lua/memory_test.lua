-- What a call costs in memory, read from this process's own /proc/self/status: a call refused
-- for its size is refused before anything is laid out, and closing a PC gives back the storage
-- its calls laid out. A process of its own, so that no other test's peak counts.
local boxkit = require "boxkit"

local function status(field)
  local f = assert(io.open("/proc/self/status", "r"))
  local text = f:read("a")
  f:close()
  return assert(tonumber(text:match(field .. ":%s*(%d+) kB")), field) * 1024
end

local failures = 0
local function check(what, ok, detail)
  if not ok then
    failures = failures + 1
    io.stderr:write("FAIL ", what, detail and (": " .. tostring(detail)) or "", "\n")
  end
end
local MB = 1 << 20

-- 1000 references to one array of 32767 elements: 32.8 M values once expanded, 4 M at most.
do
  local pc = boxkit.new()
  local one = {}
  for k = 1, boxkit.limits.array do one[k] = k end
  local shared = {}
  for k = 1, 1000 do shared[k] = one end
  collectgarbage()
  local before = status("VmHWM")
  local ok, err = pcall(pc.ALENG, pc, shared)
  local grown = status("VmHWM") - before
  check("the call is refused", not ok and type(err) == "table" and err.status == "TOO_LARGE", err)
  check("before anything is laid out", grown < 16 * MB, ("peak grew %d MB"):format(grown // MB))
  print(("refused call: peak grew %.1f MB"):format(grown / MB))
end

-- A call that lays out 32 MB of string bytes, then close(). An allocator that keeps freed
-- memory for itself (the address sanitizer's quarantine) keeps the figure from falling.
do
  local pc = boxkit.new()
  local line = string.rep("x", 1000)
  local lines = {}
  for k = 1, boxkit.limits.array do lines[k] = line end
  collectgarbage()
  local before = status("VmRSS")
  check("the call is made", pc:ALENG({ lines }) == 1)
  local during = status("VmRSS")
  pc:close()
  collectgarbage()
  local after = status("VmRSS")
  print(("a 32 MB layout: RSS %d MB, %d MB with the call's storage, %d MB after close()"):format(before // MB,
    during // MB, after // MB))
  check("the layout is held until close", during - before > 24 * MB, (during - before) // MB)
  if not (os.getenv("LD_PRELOAD") or ""):find("asan", 1, true) then
    check("close() gives it back", during - after > 24 * MB, (during - after) // MB)
  end
end

if failures > 0 then
  io.stderr:write(failures, " checks failed\n")
  os.exit(1)
end
print("all checks passed")
