-- The demo's world, required as "demo.world": the map (terrain, ground slices, map objects)
-- in a GameScene, the hero walking along findWay paths from monster to monster and striking
-- each until it falls, the monsters entering and leaving the area of interest as the camera
-- follows the hero (each shows its name label while it is in). Walking, striking and the
-- monsters' bobbing are engine actions; the world keeps the score.
--
-- A tap on the map (or a click in --window mode) sends the hero along a findWay path to the
-- tapped point; from there he goes back to his hunt. world.castSpell() (the HUD's Spell button)
-- casts the hero's spell (demo.effects); each strike shows the hit effect on the monster. A 3D
-- creature (demo.creature) keeps the hero company, marching after him and waving.
--
-- Coordinates: world points are map pixels with y up from the map's bottom edge; the zone
-- grid's cells count from the map's top left (CELL_W x CELL_H map pixels each).
local effects = require("demo.effects")
local creature = require("demo.creature")

local world = {}

local HERO_SPEED = 600   -- map pixels per second
local STRIKE_EVERY = 0.12
local REACH = 36
local CHARACTERS = 50    -- render group of the characters and the map's objects: depth-sorted
local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local START = {x = 200, y = 300}
local CREATURE_AT = {x = 140, y = 330}  -- beside the hero's start; it follows him
-- Frames at which the world logs where the creature is (the screenshots' frames).
local REPORT_AT = {}
for f in string.gmatch(os.getenv("RR_DEMO_REPORT_AT") or "", "%d+") do
  REPORT_AT[tonumber(f)] = true
end
local TAPS = 40          -- render group of the node that takes the map's taps
local TAP_PRIORITY = 10  -- after the screen's controls (which take their own taps first)
local HERO_MOVES = 77    -- tag of the hero's walks and strikes (one at a time)

-- Runs the hero's walk or strike `sequence`, tagged so a tap can stop it.
local function heroDoes(hero, sequence)
  sequence:setTag(HERO_MOVES)
  hero:runAction(sequence)
end

local function say(fmt, ...)
  print(string.format("demo: " .. fmt, ...))
  io.stdout:flush()
end
world.say = say

-- Reads "name x y hp r g b" lines of the monster table from the package assets.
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

-- Builds the map in `scene` and calls ready(w) once the terrain file is in. The world
-- starts moving with w:begin().
function world.new(scene, monsters, ready)
  local director = engine.Director:getInstance()
  local w = {scene = scene, monsters = {}, defeated = 0, strikes = 0, done = false,
             path = {}, zone = "open", started = false}
  setmetatable(w, {__index = world})
  world.current = w
  w.map = engine.MapInstance:create(scene, director:getScheduler())
  w.map:SetAlphaSpriteValue(1.0)
  w.map:asyncLoadTerrainFile("maps/demo.terrain", function()
    w.height = w.map:GetSceneHeight()
    w.width = w.map:GetSceneWidth()
    w.cell_w, w.cell_h = w.map:GetLogicTileWidth(), w.map:GetLogicTileHeight()
    say("the map: %d x %d in slices of %d, zone cells %d x %d", w.width, w.height,
        w.map:GetTileSize(), w.cell_w, w.cell_h)
    w:populate(monsters)
    if ready then ready(w) end
  end, function() end)
  return w
end

function world:populate(monsters)
  local scene, map = self.scene, self.map
  self.hero = animated("hero", "walk")
  self.hero:setAnchorPoint(0.5, 0)
  self.hero:setScale(1.5)
  self.hero:setPosition(START.x, START.y)
  scene:addToRenderGroup(self.hero, CHARACTERS)
  for i, m in ipairs(monsters) do
    local node = animated(m.name, "walk")
    node:setAnchorPoint(0.5, 0)
    node:setColor(m.color)
    node:setScale(1 + 0.15 * m.hp)
    node:setPosition(m.x, m.y)
    scene:addToRenderGroup(node, CHARACTERS)
    local label = engine.Label:create(m.name, FONT, 12)
    if label then
      local s = SIZES[m.name] or {32, 32}
      label:setColor({r = 255, g = 255, b = 255})
      label:setPosition(s[1] / 2, s[2] + 8)
      label:setScale(1 / (1 + 0.15 * m.hp))
      label:setVisible(false)
      node:addChild(label)
    end
    -- Bob in place, each a little out of step with the others.
    local up = 0.25 + 0.05 * i
    node:runAction(engine.RepeatForever:create(engine.Sequence:create({
        engine.MoveBy:create(up, 0, 10), engine.MoveBy:create(up, 0, -10)})))
    local monster = {name = m.name, hp = m.hp, full = m.hp, node = node, label = label,
                     x = m.x, y = m.y}
    -- The monster as a logical object of the map: told when the camera's area meets it.
    monster.handle = map:CreateObjectInfo(1, i, {x = m.x, y = m.y}, {x = 24, y = 24})
    self.monsters[i] = monster
    say("%s appears at (%d, %d) with %d hp", m.name, m.x, m.y, m.hp)
  end
  map:setObjectAOICallback(function(_, i) self:aoi(i, true) end,
                           function(_, i) self:aoi(i, false) end, nil, nil)
  self.spell = effects.spell(scene, CHARACTERS, function()
    say("world: the spell fades")
  end)
  self.hit = effects.hit(scene)
  self.creature = creature.new(scene, CHARACTERS, CREATURE_AT.x, CREATURE_AT.y, say)
  self:takeTaps()
  self:follow()
end

-- Builds the world as world.new does (the monsters of "data/monsters.txt" unless given) and
-- starts it once the map is in: ready(w), when given, is called first, then the hero sets out.
-- Returns the world.
function world.start(scene, monsters, ready)
  return world.new(scene, monsters or world.loadMonsters("data/monsters.txt"), function(w)
    if ready then ready(w) end
    if not w.started then w:begin() end
  end)
end

-- Map taps: a node of the map takes the touches the screen's controls leave; a tap (began
-- and ended) sends the hero to the tapped point.
function world:takeTaps()
  local node = engine.Node:create()
  self.scene:addToRenderGroup(node, TAPS)
  self.tap_node = node
  if not node.registerScriptTouchHandler then
    say("world: map taps are not available in this runtime")
    return
  end
  node:registerScriptTouchHandler(function(phase, x, y)
    if phase == "began" then return true end
    if phase ~= "ended" or self.closed or not self.started then return false end
    local size = engine.Director:getInstance():getWinSize()
    local p = self.scene:screenToWorld(x, size.height - y)
    self:walkToTap(p.x, p.y)
    return true
  end, TAP_PRIORITY, false)
end

-- Leaves what the hero was doing, walks to the world point (x, y) and then goes back to the
-- hunt.
function world:walkToTap(x, y)
  self:logFrame("a tap on the map")
  x = math.max(0, math.min(self.width - 1, x))
  y = math.max(0, math.min(self.height - 1, y))
  local legs = self:walkTo(x, y, function()
    say("world: the hero reaches %.0f,%.0f", x, y)
    self:logFrame("the hero is at the tapped point")
    self:walkToNext()
  end, true)
  if legs then
    say("world: walking to %.0f,%.0f (%d steps)", x, y, legs)
  else
    say("world: no way to %.0f,%.0f", x, y)
  end
end

-- Casts the hero's spell where he stands (it goes with him). True when cast; false while the
-- last one still plays or before the hero is on the map. Also called as world.castSpell().
function world.castSpell(self)
  local w = (type(self) == "table" and self.hero) and self or world.current
  if not (w and w.hero and w.spell) or w.spell.playing or w.closed then return false end
  local x, y = w.hero:getPosition()
  if not w.spell:play(x, y - 1) then
    say("world: the spell cannot be cast")
    return false
  end
  say("world: spell cast at %.0f,%.0f", x, y)
  w:logFrame("the spell is cast")
  return true
end

function world:aoi(i, entered)
  local m = self.monsters[i]
  if not m or self.closed then return end
  if m.label then m.label:setVisible(entered and m.hp > 0) end
  say("%s %s the area of interest", m.name, entered and "enters" or "leaves")
  if not entered and m.hp <= 0 and m.handle then
    self.map:DelObjectInfo(m.handle)
    m.handle = nil
  end
end

-- The zone cell of a world point, and the world point at the middle of a cell.
function world:cellOf(x, y)
  return math.floor(x / self.cell_w), math.floor((self.height - y) / self.cell_h)
end
function world:pointOf(cx, cy)
  return cx * self.cell_w + self.cell_w / 2, self.height - (cy * self.cell_h + self.cell_h / 2)
end

-- The camera keeps the hero in the middle of the screen, within the map.
function world:follow()
  local size = engine.Director:getInstance():getWinSize()
  local x, y = self.hero:getPosition()
  x = math.max(size.width / 2, math.min(self.width - size.width / 2, x))
  y = math.max(size.height / 2, math.min(self.height - size.height / 2, y))
  self.scene:getCamera():setEyeXY(x, y)
  self.map:SetMainRolePos(self.hero:getPosition())
end

function world:begin()
  self.started = true
  self:walkToNext()
end

function world:target()
  for _, m in ipairs(self.monsters) do
    if m.hp > 0 then return m end
  end
  return nil
end

-- The hero keeps its walk cycle running, also while it strikes: switching the running csprite
-- animation to the standing picture and back ("stand" -> "walk" through changeAnimation) left
-- the hero undrawn for a stretch of frames, so the poses are not switched (every path of
-- this map leads right; "walk_left" is built for the mirrored twin all the same).
-- Walks to the world point (x, y) along the map's path, then calls arrived(). The path's
-- turning points are cells; the last leg ends on the point itself.
-- Returns the number of legs walked, or false when there is no way (then arrived() is called
-- at once, unless the walk is a tap's: the hero then goes on with what he was doing). A tap's
-- walk replaces the walk or strike under way.
function world:walkTo(x, y, arrived, tapped)
  local hx, hy = self.hero:getPosition()
  local fx, fy = self:cellOf(hx, hy)
  local tx, ty = self:cellOf(x, y)
  local way = self.map:findWay({x = fx, y = fy}, {x = tx, y = ty}, 0)
  if #way < 4 then
    say("no way from cell (%d, %d) to cell (%d, %d)", fx, fy, tx, ty)
    if arrived and not tapped then arrived() end
    return false
  end
  local points = {}
  for i = 3, #way - 2, 2 do
    local px, py = self:pointOf(way[i], way[i + 1])
    points[#points + 1] = {x = px, y = py}
  end
  points[#points + 1] = {x = x, y = y}
  local steps, cells = {}, {}
  local cx, cy = hx, hy
  for _, p in ipairs(points) do
    local d = math.sqrt((p.x - cx) ^ 2 + (p.y - cy) ^ 2)
    steps[#steps + 1] = engine.MoveTo:create(d / HERO_SPEED, p.x, p.y)
    cx, cy = p.x, p.y
  end
  for i = 1, #way, 2 do cells[#cells + 1] = string.format("(%d,%d)", way[i], way[i + 1]) end
  say("path from (%.0f, %.0f) to (%.0f, %.0f): %d legs through cells %s", hx, hy, x, y,
      #points, table.concat(cells, " "))
  self.path = points
  steps[#steps + 1] = engine.CallFunc:create(function() if arrived then arrived() end end)
  -- The hero's picture animation keeps running.
  if tapped then self.hero:stopActionByTag(HERO_MOVES) end
  heroDoes(self.hero, engine.Sequence:create(steps))
  return #points
end

-- Walks up to the next living monster, then starts striking it.
function world:walkToNext()
  local m = self:target()
  if not m then
    self.done = true
    return
  end
  say("the hero walks to the %s", m.name)
  local hx = self.hero:getPosition()
  local side = hx < m.x and -REACH or REACH
  self:walkTo(m.x + side, m.y, function() self:strikeAgain(m) end)
end

function world:strikeAgain(m)
  heroDoes(self.hero, engine.Sequence:create({
      engine.DelayTime:create(STRIKE_EVERY),
      engine.CallFunc:create(function() self:strike(m) end)}))
end

function world:strike(m)
  self.strikes = self.strikes + 1
  m.hp = m.hp - 1
  -- The hit effect where the sword meets the monster (one at a time: a strike while it still
  -- plays adds none).
  if self.hit and not self.hit.playing then
    local hx = self.hero:getPosition()
    local x, y = m.x + (hx < m.x and -14 or 14), m.y + 20
    if self.hit:play(x, y) then say("world: hit effect at %.0f,%.0f", x, y) end
  end
  -- Fades with its wounds.
  m.node:setOpacity(80 + 175 * m.hp / m.full)
  if m.hp > 0 then
    self:strikeAgain(m)
    return
  end
  m.node:stopAllActions()
  m.node:setVisible(false)
  -- The fallen stay logical objects of the map until the camera has left them behind (the
  -- area-of-interest callback drops them then).
  self.defeated = self.defeated + 1
  say("the hero defeats the %s (%d of %d)", m.name, self.defeated, #self.monsters)
  if self.on_defeat then self.on_defeat(m.name) end
  self:walkToNext()
end

-- Each frame: the camera follows the hero, the hero darkens in the shade. False once every
-- monster has fallen.
function world:step(dt)
  if not self.hero then return true end
  self:follow()
  local x, y = self.hero:getPosition()
  if self.spell then self.spell:moveTo(x, y - 1) end
  if self.creature then
    self.creature:follow(x, y, dt)
    local frame = engine.Director:getInstance():getTotalFrames()
    if REPORT_AT[frame] then
      local p = self.scene:worldToScreen(self.creature.x, self.creature.y)
      say("world: frame %d: the creature at (%.0f, %.0f), drawn at (%.0f, %.0f)", frame,
          self.creature.x, self.creature.y, p.x, p.y)
    end
  end
  local cx, cy = self:cellOf(x, y)
  local zone = self.map:IsShadowArea(cx, cy) and "shade" or
               (self.map:IsSafeArea(cx, cy) and "safe" or "open")
  if zone ~= self.zone then
    say("the hero steps into %s", zone == "shade" and "the old forest's shade" or
        (zone == "safe" and "the safe zone" or "the open"))
    local c = zone == "shade" and 150 or 255
    self.hero:setColor({r = c, g = c, b = math.min(255, c + 20)})
    self.zone = zone
  end
  return not self.done
end

-- "world: frame F: what, hero drawn at (x, y)": for checking the frame's picture.
function world:logFrame(what)
  local sx, sy = self:heroOnScreen()
  local r = self.scene:GetVisibleWorldRect()
  say("world: frame %d: %s, hero drawn at (%.0f, %.0f), view at (%.0f, %.0f)",
      engine.Director:getInstance():getTotalFrames(), what, sx, sy, r.x, r.y)
end

-- The hero's place on the screen, top left origin (for the log the screenshots are checked
-- against).
function world:heroOnScreen()
  local x, y = self.hero:getPosition()
  local p = self.scene:worldToScreen(x, y)
  return p.x, p.y, x, y
end

return world
