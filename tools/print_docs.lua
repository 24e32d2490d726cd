-- pandoc filter for the printed guides and worksheet (tools/print_docs.sh).
--
-- The pictures of the screens are taken from doc/guide/print/, drawn for
-- a black-and-white printer (tools/screenshot.sh). The links between the
-- three documents lead to each other's HTML file. Program text in code
-- keeps every blank (the screens' double blanks included) and breaks a
-- line only between the pieces of a line, never inside an expression:
-- not inside brackets, not next to an operator, and before an arrow
-- (`==>`, `=>`) rather than after it.

local documents = { "teachers-guide", "panduan-guru", "lembar-kerja" }

function Image(image)
  local name = image.src:match("^guide/([%w_]+%.png)$")
  if name then image.src = "guide/print/" .. name end
  return image
end

function Link(link)
  for _, name in ipairs(documents) do
    local rest = link.target:match("^" .. name:gsub("%-", "%%-") .. "%.md(.*)$")
    if rest and (rest == "" or rest:sub(1, 1) == "#") then
      link.target = name .. ".html" .. rest
    end
  end
  return link
end

local function is_operator(word)
  return word:match("^[=<>+%-*/:?|;]+$") ~= nil or word == "and" or word == "or"
end

local function escape(text)
  return (text:gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"))
end

-- Each run of blanks becomes no-break spaces, its last one an ordinary
-- space where a line may break there.
function Code(code)
  local words, gaps = {}, {}
  local position = 1
  local text = code.text
  while true do
    local from, to = text:find(" +", position)
    if not from then
      table.insert(words, text:sub(position))
      break
    end
    table.insert(words, text:sub(position, from - 1))
    table.insert(gaps, to - from + 1)
    position = to + 1
  end
  local out, depth = { escape(words[1]) }, 0
  local function track(word)
    for c in word:gmatch("[%(%)%[%]]") do
      depth = depth + ((c == "(" or c == "[") and 1 or -1)
    end
  end
  track(words[1])
  for k, blanks in ipairs(gaps) do
    local before, after = words[k], words[k + 1]
    local arrow = after:match("^=+>") ~= nil
    local breaks = depth <= 0 and before ~= "" and after ~= ""
      and (arrow or (not is_operator(before) and not is_operator(after)))
    table.insert(out, string.rep("&nbsp;", breaks and blanks - 1 or blanks) .. (breaks and " " or ""))
    table.insert(out, escape(after))
    track(after)
  end
  return pandoc.RawInline("html", "<code>" .. table.concat(out) .. "</code>")
end

-- The worksheet's room for an answer, `<div class="jawab"></div>` (or
-- "jawab jawab-panjang", for a sum), as ruled lines drawn by borders,
-- which a browser prints also where it leaves backgrounds out.
function RawBlock(raw)
  if raw.format ~= "html" then return nil end
  local classes = raw.text:match('^%s*<div class="(jawab[%w%- ]*)"></div>%s*$')
  if not classes then return nil end
  local lines = classes:find("jawab%-panjang") and 8 or 4
  return pandoc.RawBlock("html", '<div class="' .. classes .. '">'
    .. string.rep('<div class="garis"></div>', lines) .. "</div>")
end
