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

-- Picture sizes of the csprite frames (the name labels sit just above them).
local SIZES = {hero = {32, 48}, slime = {40, 32}, bat = {48, 32}, golem = {44, 52}}
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

-- A node playing the animation `anim` of "sprite/<name>.csprite". The csprite is read and
-- decoded in the background; the animation starts once its pictures are in, and until then
-- the node draws as nothing. `on_play(animate)` is called with the running animation.
local function animated(name, anim, on_play)
  local res = "sprite/" .. name .. ".csprite"
  local node = engine.Sprite:create()
  local loader = engine.SpriteUI:createWithResCSpriteLoaderNotify(res, anim, function()
    local a = engine.ResSpriteAnimate:create(res, anim)
    if not a then
      say("%s cannot play '%s'", res, anim)
      return
    end
    node:runAction(a)
    if on_play then on_play(a) end
  end)
  if loader then
    loader:setVisible(false)
    node:addChild(loader)
  else
    say("%s cannot be loaded", res)
  end
  return node
end
world.animated = animated

-- The ground under the screen: the slices of the map's lower left corner, each a one-picture
-- csprite built from the map's description ("maps/demo/RRCC.csprite", row from the top of the
-- map file, column from the left).
local MAP_H, TILE = 2560, 256
function world.layGround(scene, size)
  local ground = engine.Node:create()
  local shown = 0
  for row = 10, 10 - math.ceil(size.height / TILE), -1 do
    for column = 1, math.ceil(size.width / TILE) do
      local res = string.format("maps/demo/%02d%02d.csprite", row, column)
      local slice = engine.SpriteUI:createWithResCSpriteLoaderNotify(res, "ground", function() end)
      if slice then
        slice:setAnchorPoint(0, 0)
        slice:setPosition((column - 1) * TILE, MAP_H - row * TILE)
        ground:addChild(slice)
        shown = shown + 1
      end
    end
  end
  scene:addChild(ground, -8)
  say("the ground: %d slices of the map under the screen", shown)
  return ground
end

function world.new(scene, monsters)
  local w = {scene = scene, monsters = {}, defeated = 0, strikes = 0, done = false}
  setmetatable(w, {__index = world})
  w.hero = animated("hero", "walk", function(a) w.hero_anim = a end)
  w.hero:setScale(1.5)
  w.hero:setPosition(64, 64)
  w.hero:setTag(1)
  scene:addChild(w.hero, 10)
  for i, m in ipairs(monsters) do
    local node = animated(m.name, "walk")
    node:setColor(m.color)
    node:setScale(1 + 0.15 * m.hp)
    node:setPosition(m.x, m.y)
    node:setTag(100 + i)
    scene:addChild(node, 5)
    local label = engine.Label:create(m.name, FONT, 12)
    if label then
      local s = SIZES[m.name] or {32, 32}
      label:setColor({r = 255, g = 255, b = 255})
      label:setPosition(s[1] / 2, s[2] + 8)
      label:setScale(1 / (1 + 0.15 * m.hp))
      node:addChild(label)
    end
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

-- Plays the hero's walk facing the way it goes, or the standing picture.
function world:pose(name)
  if self.hero_anim and self.hero_anim:getAnimName() ~= name then
    self.hero_anim:changeAnimation(name)
  end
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
  self:pose(dx < 0 and "walk_left" or "walk")
  self.hero:runAction(engine.Sequence:create({
      engine.MoveTo:create(math.max(dist - REACH, 0) / HERO_SPEED, tx, ty),
      engine.CallFunc:create(function() self:strikeAgain(m) end)}))
end

function world:strikeAgain(m)
  self:pose("stand")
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
  if self.on_defeat then self.on_defeat(m.name) end
  self:walkToNext()
end

-- False once every monster has fallen.
function world:step(dt)
  return not self.done
end

return world
