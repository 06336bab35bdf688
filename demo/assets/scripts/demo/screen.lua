-- The demo's screens, required as "demo.screen": a GameScene whose UI group holds the screen's
-- furniture in screen coordinates, and the one load of the style sheets the layouts name.
local screen = {}

local UI = 100  -- the scene's render group of the screen's furniture

-- A new GameScene, run by the director. Its UI camera looks at the middle of the screen, so UI
-- coordinates are screen coordinates from the lower left and touches land on the controls
-- they are drawn as. Returns the scene and place(node, x, y, z), which puts a node there.
function screen.new()
  local director = engine.Director:getInstance()
  local size = director:getWinSize()
  local scene = engine.GameScene:create()
  scene:getUICamera():setEyeXY(size.width / 2, size.height / 2)
  director:runWithScene(scene)
  local function place(node, x, y, z)
    node:setPosition(x, y)
    if z then node:setLocalZOrder(z) end
    scene:addToRenderGroup(node, UI)
  end
  return scene, place
end

-- Loads "ui/style.xml" (in the background), then calls ready() once. The process loads its
-- style sheets once; ready() is called at once when they are in already or cannot be loaded
-- here, and after STYLE_WAIT seconds of screen.tick() when the sheet never comes in (the
-- screens then go without their looks rather than not at all).
local STYLE_WAIT = 2.0
local loaded = false
local pending = nil  -- {ready = fn, waited = seconds}

local function release()
  local p = pending
  pending = nil
  loaded = true
  if p then p.ready() end
end

function screen.withStyles(ready, say)
  if loaded or not (engine.StyleManager and engine.StyleManager.loadStyleByFiles) then
    ready()
    return
  end
  pending = {ready = ready, waited = 0, say = say}
  if not engine.StyleManager:loadStyleByFiles({"ui/style.xml"}, release) then
    if say then say("the style sheets were loaded before; the screens keep their looks") end
    release()
  end
end

-- Called every frame while a screen waits for its style sheets.
function screen.tick(dt)
  if not pending then return end
  pending.waited = pending.waited + (dt or 0)
  if pending.waited >= STYLE_WAIT then
    if pending.say then pending.say("ui/style.xml did not load; the screens go without it") end
    release()
  end
end

-- Builds the layout document `file` and puts its root on the screen; nil when it cannot be
-- read or built.
function screen.layout(file, place, z, say)
  local built
  engine.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile(file, function(layout)
    built = layout
  end)
  if not built or not built:getRootCtrl() then
    if say then say("%s could not be built", file) end
    return nil
  end
  place(built:getRootCtrl(), 0, 0, z)
  return built
end

return screen
