-- A small JSON reader for the tests: objects and arrays as Lua tables, numbers as integers
-- where they are written without '.' or exponent, null as json.null.
local json = { null = setmetatable({}, { __tostring = function() return "null" end }) }

local escapes = { ['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" }

local function fail(s, i, what) error(("json: %s at byte %d: %q"):format(what, i, s:sub(i, i + 20)), 0) end

local value

local function skip(s, i) return s:find("[^ \t\r\n]", i) or #s + 1 end

local function str(s, i)
  local out, k = {}, i + 1
  while true do
    local c = s:sub(k, k)
    if c == "" then fail(s, i, "unterminated string") end
    if c == '"' then return table.concat(out), k + 1 end
    if c == "\\" then
      local e = s:sub(k + 1, k + 1)
      if e == "u" then
        out[#out + 1] = utf8.char(tonumber(s:sub(k + 2, k + 5), 16))
        k = k + 6
      elseif escapes[e] then
        out[#out + 1] = escapes[e]
        k = k + 2
      else
        fail(s, k, "bad escape")
      end
    else
      out[#out + 1] = c
      k = k + 1
    end
  end
end

function value(s, i)
  i = skip(s, i)
  local c = s:sub(i, i)
  if c == "{" then
    local t = {}
    i = skip(s, i + 1)
    if s:sub(i, i) == "}" then return t, i + 1 end
    while true do
      local k
      k, i = str(s, skip(s, i))
      i = skip(s, i)
      if s:sub(i, i) ~= ":" then fail(s, i, "expected ':'") end
      t[k], i = value(s, i + 1)
      i = skip(s, i)
      local d = s:sub(i, i)
      if d == "}" then return t, i + 1 end
      if d ~= "," then fail(s, i, "expected ',' or '}'") end
      i = i + 1
    end
  elseif c == "[" then
    local t = {}
    i = skip(s, i + 1)
    if s:sub(i, i) == "]" then return t, i + 1 end
    while true do
      t[#t + 1], i = value(s, i)
      i = skip(s, i)
      local d = s:sub(i, i)
      if d == "]" then return t, i + 1 end
      if d ~= "," then fail(s, i, "expected ',' or ']'") end
      i = i + 1
    end
  elseif c == '"' then
    return str(s, i)
  elseif s:find("^true", i) then
    return true, i + 4
  elseif s:find("^false", i) then
    return false, i + 5
  elseif s:find("^null", i) then
    return json.null, i + 4
  end
  local num = s:match("^-?%d+%.?%d*[eE]?[-+]?%d*", i)
  if not num or num == "" then fail(s, i, "unexpected character") end
  return math.tointeger(tonumber(num)) or tonumber(num), i + #num
end

function json.decode(s)
  local v, i = value(s, 1)
  if skip(s, i) <= #s then fail(s, i, "trailing characters") end
  return v
end

return json
