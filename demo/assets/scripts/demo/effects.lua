-- The map's particle effects, required as "demo.effects": the hero's spell (violet motes and a
-- trail circling his sword, "effect/script/spell.xml") and the hit effect where his sword meets
-- a monster (spinning shards and sparks with bursts of their own, "effect/script/hit.xml").
-- Each effect plays once; an effect is made once and played again from the start, so at most
-- one of each is on the map (each copy costs draw calls).
local effects = {}

local HIT_GROUP = 91  -- the map's effects group: drawn over the characters

-- An effect that plays once and can be played again. `name` is the script's name, `group`
-- the render group; on_end(effect) is called when a playing ends.
local function newEffect(scene, name, group, on_end)
  local fx = {name = name, scene = scene, group = group, playing = false}
  -- Makes the effect's copy, still and hidden, so its textures and meshes load before it
  -- first plays.
  function fx:prepare()
    if self.system then return true end
    self.system = engine.MyParticleSystem:Create(self.name, self.scene, self.group)
    if not self.system then return false end
    self.system:SetEnabled(false)
    self.system:SetPlayEndListener(function()
      self.playing = false
      if on_end then on_end(self) end
    end)
    return true
  end
  function fx:play(x, y)
    if not self:prepare() then return false end
    self.system:setPosition(x, y)
    self.system:ResetData()
    self.system:SetEnabled(true)
    self.playing = true
    return true
  end
  function fx:moveTo(x, y)
    if self.system and self.playing then self.system:setPosition(x, y) end
  end
  return fx
end

-- The spell, in the characters' group `group` so it takes its place in depth order with them.
function effects.spell(scene, group, on_end)
  local fx = newEffect(scene, "spell", group, on_end)
  fx:prepare()
  return fx
end

function effects.hit(scene, on_end)
  local fx = newEffect(scene, "hit", HIT_GROUP, on_end)
  fx:prepare()
  return fx
end

return effects
