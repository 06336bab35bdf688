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
  local c = setmetatable({labels = {}, place = place, x = x, y = y}, {__index = chat})
  local panel = engine.LayerColor:create({r = 10, g = 16, b = 28, a = 190}, WIDTH,
                                         LINES * LINE_H + 8)
  place(panel, x, y, 19)
  return c
end

-- Each line is a label of its own, written once: a new line goes in at the bottom and the
-- others move up, so no label's picture is ever redrawn and the panel's lines draw together.
function chat:add(who, text)
  local label = engine.Label:create(string.format("[%s] %s", who, text), FONT, 13)
  if not label then return end
  label:setAnchorPoint(0, 0.5)
  label:setColor(COLOURS[who] or COLOURS.hero)
  self.place(label, self.x + 8, self.y + 4, 20)
  table.insert(self.labels, label)
  if #self.labels > LINES then table.remove(self.labels, 1):removeFromParent() end
  local n = #self.labels
  for i, l in ipairs(self.labels) do
    l:setPosition(self.x + 8, self.y + 4 + (n - i + 0.5) * LINE_H)
  end
end

return chat
