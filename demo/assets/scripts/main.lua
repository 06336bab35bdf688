-- The demo game's entry: the engine calls the global life-cycle functions below.
local world = require("demo.world")
local say = world.say

local game = {}
local timers = TimerQuest and TimerQuest:new() or nil

function Start()
  local director = engine.Director:getInstance()
  local size = director:getWinSize()
  say("start: design size %dx%d, content scale %.1f", size.width, size.height,
      director:getContentScaleFactor())
  local scene = engine.Scene:create()
  director:runWithScene(scene)
  game.world = world.new(scene, world.loadMonsters("data/monsters.txt"))
  say("scene holds %d nodes", scene:getChildrenCount())
  if timers then
    timers:AddDelayQuest(function() say("a cool breeze blows (timer quest after 0.5 s)") end, 0.5)
    timers:AddRunTimesQuest(function() say("the bell tolls (timer quest, every 0.4 s, 3 times)") end,
                            0.4, 3)
  end
end

local cleared = false
function Update(now, dt)
  game.now = now
  if timers then timers:Update(now, 0) end
  if game.world and not game.world:step(dt) and not cleared then
    cleared = true
    say("all monsters defeated at t=%.2f s after %d strikes", now, game.world.strikes)
  end
end

function Deactive()
  say("game paused (background) at t=%.2f s", game.now or 0)
end

function BeforeActive()
  say("game resumed (foreground)")
end

function OnNetworkChange(kind)
  say("network changed to type %d", kind)
end

function Stop()
  local w = game.world
  local path = engine.FileUtils:getInstance():getWritablePath() .. "save.txt"
  local f = io.open(path, "w")
  if f then
    f:write(string.format("defeated=%d\nstrikes=%d\n", w and w.defeated or 0, w and w.strikes or 0))
    f:close()
    say("progress saved to %s", path)
  end
  say("stop after %d frames", engine.Director:getInstance():getTotalFrames())
end
