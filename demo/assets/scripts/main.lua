-- The demo game's entry: the engine calls the global life-cycle functions below.
local world = require("demo.world")
local net = require("demo.net")
local hud = require("demo.hud")
local say = world.say

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

local game = {quests = 0, frames = 0}
local timers = TimerQuest and TimerQuest:new() or nil

-- The script API's services, one line each.
local function showServices()
  local writable = engine.FileUtils:getInstance():getWritablePath()
  say("writable path: %s", writable)
  if md5 then
    say("md5('riverrun') = %s", md5("riverrun"))
  end
  if engine.Data and engine.Data.pcmToAmrEndode then
    -- Half a second of a 440 Hz tone, 8 kHz 16-bit mono PCM.
    local samples = {}
    for i = 0, 3999 do
      local v = math.floor(12000 * math.sin(2 * math.pi * 440 * i / 8000))
      if v < 0 then v = v + 65536 end
      samples[#samples + 1] = string.char(v % 256, math.floor(v / 256))
    end
    local voice = engine.Data:create(table.concat(samples))
    local pcm_bytes = voice:getSize()
    voice:pcmToAmrEndode()
    local head = voice:toString():sub(1, 5)
    say("voice: %d bytes of PCM (0.5 s, 440 Hz) -> %d bytes of AMR (%s)", pcm_bytes,
        voice:getSize(), head == "#!AMR" and "AMR header" or "not AMR")
  end
end

-- Background, title and status line.
local function buildScreen(scene, size)
  scene:addChild(engine.LayerColor:create({r = 22, g = 34, b = 52, a = 255}, size.width,
                                          size.height), -10)
  scene:addChild(engine.LayerColor:create({r = 40, g = 74, b = 44, a = 255}, size.width,
                                          size.height * 0.75), -9)
  local title = engine.Label:create("riverrun demo", FONT, 44)
  if title then
    title:setColor({r = 255, g = 230, b = 140})
    title:setPosition(size.width / 2, size.height - 40)
    scene:addChild(title, 20)
  else
    say("no title: the font %s cannot be read", FONT)
  end
  game.status = engine.Label:create("starting", FONT, 20)
  if game.status then
    game.status:setAnchorPoint(0, 0)
    game.status:setPosition(12, 8)
    scene:addChild(game.status, 20)
  end
end

local function showStatus()
  if not game.status then return end
  local w = game.world
  game.status:setString(string.format(
      "frame %d   t = %.2f s   monsters defeated %d/%d   timer quests fired %d   net: %s",
      game.frames, game.now or 0, w and w.defeated or 0, w and #w.monsters or 0, game.quests,
      net.state))
end

local function startGame()
  local director = engine.Director:getInstance()
  local size = director:getWinSize()
  local scene = engine.Scene:create()
  director:runWithScene(scene)
  buildScreen(scene, size)
  hud.start(scene, say)
  game.world = world.new(scene, world.loadMonsters("data/monsters.txt"))
  say("scene holds %d nodes", scene:getChildrenCount())
  if timers then
    timers:AddDelayQuest(function()
      game.quests = game.quests + 1
      say("a cool breeze blows (timer quest after 0.5 s)")
    end, 0.5)
    timers:AddRunTimesQuest(function()
      game.quests = game.quests + 1
      say("the bell tolls (timer quest, every 0.4 s, 3 times)")
    end, 0.4, 3)
  end
  net.start(say, tonumber(os.getenv("RR_GAME_PEER_PORT") or ""))
end

function Start()
  local director = engine.Director:getInstance()
  local size = director:getWinSize()
  say("start: design size %dx%d, content scale %.1f", size.width, size.height,
      director:getContentScaleFactor())
  showServices()
  -- The self-update runs first when an update server is given; without one it returns at once.
  local has_update, update = pcall(require, "update")
  if has_update and type(update) == "table" and update.run then
    update.run(function(ok)
      if not ok then say("self-update failed; playing the installed files") end
      startGame()
    end)
  else
    startGame()
  end
end

local cleared = false
function Update(now, dt)
  game.now = now
  game.frames = game.frames + 1
  if timers then timers:Update(now, 0) end
  net.update()
  if game.world and not game.world:step(dt) and not cleared then
    cleared = true
    say("all monsters defeated at t=%.2f s after %d strikes", now, game.world.strikes)
    local banner = engine.Label:create("Victory!", FONT, 64)
    if banner then
      local size = engine.Director:getInstance():getWinSize()
      banner:setColor({r = 255, g = 250, b = 220})
      banner:setPosition(size.width / 2, size.height / 2 + 60)
      banner:setScale(0.2)
      engine.Director:getInstance():getRunningScene():addChild(banner, 30)
      game.banner = banner
    end
  end
  if game.banner and game.banner:getScale() < 1 then
    game.banner:setScale(math.min(1, game.banner:getScale() + 2 * dt))
  end
  showStatus()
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
  net.stop(say)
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
