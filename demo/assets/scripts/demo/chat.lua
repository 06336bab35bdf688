-- The chat panel, required as "demo.chat": the last few lines the game server sent, each
-- with who it is from, oldest at the top. Lines come from the connection (demo.net).
local chat = {}

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local LINES = 5
local WIDTH, LINE_H = 400, 18
local COLOURS = {
  server = {r = 255, g = 210, b = 90},
  world = {r = 150, g = 200, b = 255},
  hero = {r = 255, g = 255, b = 255},
}

-- `place(node, x, y, z)` puts a node on the screen at (x, y) from the lower left.
function chat.new(place, x, y)
  local c = setmetatable({labels = {}, lines = {}}, {__index = chat})
  local panel = engine.LayerColor:create({r = 10, g = 16, b = 28, a = 190}, WIDTH,
                                         LINES * LINE_H + 8)
  place(panel, x, y, 19)
  for i = 1, LINES do
    local label = engine.Label:create(" ", FONT, 13)
    if label then
      label:setAnchorPoint(0, 0.5)
      place(label, x + 8, y + 4 + (LINES - i + 0.5) * LINE_H, 20)
      c.labels[i] = label
    end
  end
  return c
end

function chat:add(who, text)
  table.insert(self.lines, {who = who, text = text})
  if #self.lines > LINES then table.remove(self.lines, 1) end
  for i, label in pairs(self.labels) do
    local l = self.lines[i]
    label:setString(l and string.format("[%s] %s", l.who, l.text) or " ")
    if l then label:setColor(COLOURS[l.who] or COLOURS.hero) end
  end
end

return chat
