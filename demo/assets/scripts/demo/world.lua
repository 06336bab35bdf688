-- The demo's little world: a hero walking from monster to monster, striking each until it
-- falls. Every actor is a sprite in the scene; walking, striking and the monsters' bobbing
-- are engine actions, so the world only keeps the score.
local world = {}

local HERO_SPEED = 450   -- design units per second
local STRIKE_EVERY = 0.12
local REACH = 36

local function say(fmt, ...)
  print(string.format("demo: " .. fmt, ...))
  io.stdout:flush()
end
world.say = say

-- Reads "name x y hp" lines of the monster table from the package assets.
function world.loadMonsters(path)
  local text = engine.FileUtils:getInstance():getStringFromFile(path)
  local list = {}
  for line in text:gmatch("[^\n]+") do
    local name, x, y, hp, r, g, b =
        line:match("^(%a+)%s+(%d+)%s+(%d+)%s+(%d+)%s*(%d*)%s*(%d*)%s*(%d*)")
    if name then
      list[#list + 1] = {name = name, x = tonumber(x), y = tonumber(y), hp = tonumber(hp),
                         color = {r = tonumber(r) or 220, g = tonumber(g) or 60,
                                  b = tonumber(b) or 60}}
    end
  end
  return list
end

-- A tinted picture; a plain coloured square when the picture cannot be read.
local function actor(picture, color, size)
  local node = engine.Sprite:create(picture)
  if not node then
    node = engine.LayerColor:create({r = 255, g = 255, b = 255, a = 255}, size, size)
  end
  node:setColor(color)
  return node
end

function world.new(scene, monsters)
  local w = {scene = scene, monsters = {}, defeated = 0, strikes = 0, done = false}
  setmetatable(w, {__index = world})
  w.hero = actor("pics/hero.png", {r = 60, g = 200, b = 255}, 32)
  w.hero:setScale(1.5)
  w.hero:setPosition(64, 64)
  w.hero:setTag(1)
  scene:addChild(w.hero, 10)
  for i, m in ipairs(monsters) do
    local node = actor("pics/monster.png", m.color, 32)
    node:setScale(1 + 0.15 * m.hp)
    node:setPosition(m.x, m.y)
    node:setTag(100 + i)
    scene:addChild(node, 5)
    -- Bob in place, each a little out of step with the others.
    local up = 0.25 + 0.05 * i
    node:runAction(engine.RepeatForever:create(engine.Sequence:create({
        engine.MoveBy:create(up, 0, 10), engine.MoveBy:create(up, 0, -10)})))
    w.monsters[#w.monsters + 1] = {name = m.name, hp = m.hp, full = m.hp, node = node,
                                   x = m.x, y = m.y}
    say("%s appears at (%d, %d) with %d hp", m.name, m.x, m.y, m.hp)
  end
  w:walkToNext()
  return w
end

function world:target()
  for _, m in ipairs(self.monsters) do
    if m.hp > 0 then return m end
  end
  return nil
end

-- Walks up to the next living monster (MoveTo), then starts striking it.
function world:walkToNext()
  local m = self:target()
  if not m then
    self.done = true
    return
  end
  local hx, hy = self.hero:getPosition()
  local dx, dy = m.x - hx, m.y - hy
  local dist = math.sqrt(dx * dx + dy * dy)
  local stop = dist > REACH and (dist - REACH) / dist or 0
  local tx, ty = hx + dx * stop, hy + dy * stop
  say("the hero walks to the %s (%.0f units)", m.name, dist - REACH)
  self.hero:runAction(engine.Sequence:create({
      engine.MoveTo:create(math.max(dist - REACH, 0) / HERO_SPEED, tx, ty),
      engine.CallFunc:create(function() self:strikeAgain(m) end)}))
end

function world:strikeAgain(m)
  self.hero:runAction(engine.Sequence:create({
      engine.DelayTime:create(STRIKE_EVERY),
      engine.CallFunc:create(function() self:strike(m) end)}))
end

function world:strike(m)
  self.strikes = self.strikes + 1
  m.hp = m.hp - 1
  -- Fades with its wounds.
  m.node:setOpacity(80 + 175 * m.hp / m.full)
  if m.hp > 0 then
    self:strikeAgain(m)
    return
  end
  m.node:stopAllActions()
  m.node:removeFromParent()
  self.defeated = self.defeated + 1
  say("the hero defeats the %s (%d of %d)", m.name, self.defeated, #self.monsters)
  self:walkToNext()
end

-- False once every monster has fallen.
function world:step(dt)
  return not self.done
end

return world
