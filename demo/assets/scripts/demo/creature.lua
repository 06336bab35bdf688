-- The creature on the map, required as "demo.creature": a skinned 3D model
-- ("effect/mesh/creature.mesh" with its skeleton) drawn by the particle effect
-- "effect/script/creature.xml". It keeps the hero company, marching after him and waving: its
-- "walk" and "wave" animations play together, blended by weight. The effect sits in the
-- characters' render group at the creature's feet, so it is drawn in depth order with the rest.
local creature = {}

creature.WEIGHTS = {walk = 0.6, wave = 0.4}
local SPEED = 480              -- map pixels per second, a little slower than the hero
local BEHIND = {x = -64, y = 28}  -- where it keeps to, from the hero's feet

-- Places the creature at the world point (x, y) of `scene`'s render group `group`. Returns
-- the creature, or nil when its effect cannot be made.
function creature.new(scene, group, x, y, say)
  local system = engine.MyParticleSystem:Create("creature", scene, group)
  if not system then
    say("world: the creature cannot be made")
    return nil
  end
  -- A copy plays once; the creature stays.
  system:SetCycle(true)
  system:setPosition(x, y)
  local blended = 0
  for _, name in ipairs({"walk", "wave"}) do
    if system.SetEntityAnimation then
      blended = blended + system:SetEntityAnimation(name, creature.WEIGHTS[name], true)
    end
  end
  say("world: a creature stands at %d,%d (walk %.1f, wave %.1f%s)", x, y, creature.WEIGHTS.walk,
      creature.WEIGHTS.wave, blended > 0 and "" or "; this runtime cannot blend its animations")
  local c = {system = system, x = x, y = y}
  setmetatable(c, {__index = creature})
  return c
end

-- Goes `dt` seconds of the way to its place behind the hero at (hx, hy).
function creature:follow(hx, hy, dt)
  local tx, ty = hx + BEHIND.x, hy + BEHIND.y
  local dx, dy = tx - self.x, ty - self.y
  local d = math.sqrt(dx * dx + dy * dy)
  if d < 1 then return end
  local step = math.min(d, SPEED * dt)
  self.x, self.y = self.x + dx / d * step, self.y + dy / d * step
  self.system:setPosition(self.x, self.y)
end

return creature
