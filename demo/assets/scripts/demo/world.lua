-- The demo's little world: a hero walking from monster to monster, striking each until it
-- falls. Every actor is a scene node, so the scene graph mirrors the world.
local world = {}

local HERO_SPEED = 900   -- design units per second
local STRIKE_EVERY = 0.05
local REACH = 24

local function say(fmt, ...)
  print(string.format("demo: " .. fmt, ...))
end
world.say = say

-- Reads "name x y hp" lines of the monster table from the package assets.
function world.loadMonsters(path)
  local text = engine.FileUtils:getInstance():getStringFromFile(path)
  local list = {}
  for line in text:gmatch("[^\n]+") do
    local name, x, y, hp = line:match("^(%a+)%s+(%d+)%s+(%d+)%s+(%d+)")
    if name then
      list[#list + 1] = {name = name, x = tonumber(x), y = tonumber(y), hp = tonumber(hp)}
    end
  end
  return list
end

-- Optional visuals: drawn once the engine's drawing nodes are visible to scripts.
local function visual(parent, r, g, b, w, h)
  if engine.LayerColor and engine.LayerColor.create then
    local box = engine.LayerColor:create({r = r, g = g, b = b, a = 255}, w, h)
    if box then
      parent:addChild(box)
      return box
    end
  end
  return nil
end

function world.new(scene, monsters)
  local w = {scene = scene, monsters = {}, defeated = 0, strikes = 0, cooldown = 0}
  w.hero = engine.Node:create()
  w.hero:setContentSize({width = 32, height = 32})
  w.hero:setPosition(64, 64)
  w.hero:setTag(1)
  visual(w.hero, 60, 200, 255, 32, 32)
  scene:addChild(w.hero, 10)
  for i, m in ipairs(monsters) do
    local node = engine.Node:create()
    node:setPosition(m.x, m.y)
    node:setTag(100 + i)
    visual(node, 220, 60, 60, 28, 28)
    scene:addChild(node, 5)
    w.monsters[#w.monsters + 1] = {name = m.name, hp = m.hp, node = node}
    say("%s appears at (%d, %d) with %d hp", m.name, m.x, m.y, m.hp)
  end
  return setmetatable(w, {__index = world})
end

function world:target()
  for _, m in ipairs(self.monsters) do
    if m.hp > 0 then return m end
  end
  return nil
end

function world:step(dt)
  local m = self:target()
  if not m then return false end
  local hx, hy = self.hero:getPosition()
  local mx, my = m.node:getPosition()
  local dx, dy = mx - hx, my - hy
  local dist = math.sqrt(dx * dx + dy * dy)
  if dist > REACH then
    local move = math.min(dist - REACH + 1, HERO_SPEED * dt)
    self.hero:setPosition(hx + dx / dist * move, hy + dy / dist * move)
    return true
  end
  self.cooldown = self.cooldown - dt
  if self.cooldown <= 0 then
    self.cooldown = STRIKE_EVERY
    self.strikes = self.strikes + 1
    m.hp = m.hp - 1
    if m.hp <= 0 then
      m.node:removeFromParent()
      self.defeated = self.defeated + 1
      say("the hero defeats the %s (%d of %d)", m.name, self.defeated, #self.monsters)
    end
  end
  return true
end

return world
