-- The demo game's entry: the engine calls the global life-cycle functions below.
local world = require("demo.world")
local net = require("demo.net")
local chat = require("demo.chat")
local hud = require("demo.hud")
local screen = require("demo.screen")
local login = require("demo.login")
local say = world.say

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

local game = {quests = 0, frames = 0, lines = {}}
local timers = TimerQuest and TimerQuest:new() or nil

-- The script API's services, one line each.
local function showServices()
  local writable = engine.FileUtils:getInstance():getWritablePath()
  say("writable path: %s", writable)
  if md5 then
    say("md5('riverrun') = %s", md5("riverrun"))
  end
end

-- The voice message: the PCM recorded at build time ("sound/voice.pcm", 8 kHz mono 16-bit) is
-- encoded to AMR and "sent": written to voice.amr in the writable directory, where the chat
-- would pick it up. The script's Data:AmrToWav() leaves its bytes as they are, so playing it
-- back as WAV is the receiving side's job (run.sh does it with rrtool). Returns the line shown.
local function voiceMessage()
  if not (engine.Data and engine.Data.pcmToAmrEndode) then return nil end
  local files = engine.FileUtils:getInstance()
  if not files:isFileExist("sound/voice.pcm") then
    say("voice: no recording in sound/voice.pcm")
    return nil
  end
  local pcm = files:getStringFromFile("sound/voice.pcm")
  local what = files:getStringFromFile("sound/voice.txt"):gsub("%s+$", "")
  local voice = engine.Data:create(pcm)
  local pcm_bytes = voice:getSize()
  voice:pcmToAmrEndode()
  local amr = voice:toString()
  say("voice: %d bytes of PCM (%.1f s, %s) -> %d bytes of AMR (%s)", pcm_bytes,
      pcm_bytes / 16000, what, #amr, amr:sub(1, 6) == "#!AMR\n" and "AMR header" or "not AMR")
  local path = files:getWritablePath() .. "voice.amr"
  local f = io.open(path, "wb")
  if not f then
    say("voice: cannot write %s", path)
    return nil
  end
  f:write(amr)
  f:close()
  say("voice: sent %d bytes of AMR as %s", #amr, path)
  return string.format("voice message %.1f s: %d B of PCM -> %d B of AMR, sent", pcm_bytes / 16000,
                       pcm_bytes, #amr)
end

-- Puts a node of the screen's furniture in the scene's UI group at (x, y) from the lower left
-- of the screen (demo.screen makes the scene and this function).
local function place(node, x, y, z)
  game.place(node, x, y, z)
end

-- Title and status line.
local function buildScreen(size)
  local title = engine.Label:create("riverrun demo", FONT, 44)
  if title then
    title:setColor({r = 255, g = 230, b = 140})
    place(title, size.width / 2, size.height - 40, 20)
  else
    say("no title: the font %s cannot be read", FONT)
  end
  game.status = engine.Label:create("starting", FONT, 20)
  if game.status then
    game.status:setAnchorPoint(0, 0)
    place(game.status, 12, 8, 20)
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

-- The map: what world.start does once the other half of the game lands; until then the
-- world built here as it always was.
local function startWorld()
  if world.start then
    local w = world.start(game.scene)
    game.world = type(w) == "table" and w or nil
    if type(w) == "table" then
      w.on_defeat = w.on_defeat or function(name) net.chat(string.format("The %s is down!", name)) end
    end
    return
  end
  game.world = world.new(game.scene, world.loadMonsters("data/monsters.txt"), function(w)
    w.on_defeat = function(name) net.chat(string.format("The %s is down!", name)) end
    w:begin()
  end)
end

-- After the login: the map, the HUD, the chat and the rest of the game's furniture.
local function enterMap()
  game.entered = true
  local size = engine.Director:getInstance():getWinSize()
  if game.login then game.login.close() end
  say("entering the map as %s on %s", game.player or "?", game.server or "?")
  buildScreen(size)
  startWorld()
  local voice = voiceMessage()
  if voice then
    local panel = engine.LayerColor:create({r = 10, g = 16, b = 28, a = 200}, 560, 30)
    place(panel, size.width - 572, 40, 19)
    local line = engine.Label:create(voice, FONT, 14)
    if line then
      line:setAnchorPoint(0, 0.5)
      place(line, size.width - 564, 55, 20)
    end
  end
  game.chat = chat.new(place, 12, 400)
  for _, l in ipairs(game.lines) do game.chat:add(l.who, l.text) end
  game.lines = nil
  hud.start(function(root) place(root, 0, 0, 30) end, say,
            world.castSpell and function() return world.castSpell() end)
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
end

-- How long the greeting stays on the login screen before the map comes.
local GREETING_SHOWN = 0.5

-- The login screen's connect button: connects to the game server and waits for its greeting.
-- Without a game server (RR_GAME_PEER_PORT unset) the game is played offline.
local function connect(server, name)
  game.player, game.server = name, server
  net.on_line = function(who, text)
    if game.chat then
      game.chat:add(who, text)
    elseif game.lines then
      game.lines[#game.lines + 1] = {who = who, text = text}
    end
  end
  net.on_greeting = function(text, client)
    local shown = string.format("%s, %s! (%s, traveller #%d)", text, name, server, client)
    say("login: greeting shown: %s", shown)
    game.login.greet(shown)
    game.enter_at = (game.now or 0) + GREETING_SHOWN
  end
  net.on_fail = function(why)
    if why == "no game server" then
      say("login: no game server; playing offline")
      game.login.greet("no game server: playing offline")
      game.enter_at = (game.now or 0) + GREETING_SHOWN
    else
      say("login: %s", why)
      game.login.fail(why)
    end
  end
  net.start(say, tonumber(os.getenv("RR_GAME_PEER_PORT") or ""))
end

-- The game starts on the login screen.
local function startGame()
  game.scene, game.place = screen.new()
  screen.withStyles(function()
    game.login = login.new(place, say, connect)
    if not game.login then
      say("no login screen; entering the map offline")
      enterMap()
    end
  end, say)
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
-- Frames at which the game logs where the hero is drawn (the screenshots' frames): from
-- RR_DEMO_REPORT_AT, frame numbers separated by blanks.
local REPORT_AT = {}
for f in string.gmatch(os.getenv("RR_DEMO_REPORT_AT") or "", "%d+") do
  REPORT_AT[tonumber(f)] = true
end

function Update(now, dt)
  game.now = now
  game.frames = game.frames + 1
  local frame = engine.Director:getInstance():getTotalFrames()
  screen.tick(dt)
  if game.enter_at and not game.entered and now >= game.enter_at then enterMap() end
  if REPORT_AT[frame] and game.world and game.world.hero and game.world.heroOnScreen then
    say("frame %d: hero at map (%.0f, %.0f), drawn at (%.0f, %.0f)", frame,
        select(3, game.world:heroOnScreen()), select(4, game.world:heroOnScreen()),
        game.world:heroOnScreen())
  end
  if timers then timers:Update(now, 0) end
  net.update()
  if game.world and game.world.step and not game.world:step(dt) and not cleared then
    cleared = true
    say("all monsters defeated at t=%.2f s after %d strikes", now, game.world.strikes)
    net.chat("Victory! The road to the harbour is clear.")
    local banner = engine.Label:create("Victory!", FONT, 64)
    if banner then
      local size = engine.Director:getInstance():getWinSize()
      banner:setColor({r = 255, g = 250, b = 220})
      banner:setScale(0.2)
      place(banner, size.width / 2, size.height / 2 + 60, 30)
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
  -- The scene's tear-down takes the monsters out of the area of interest: no labels then.
  if w then w.closed = true end
  local path = engine.FileUtils:getInstance():getWritablePath() .. "save.txt"
  local f = io.open(path, "w")
  if f then
    f:write(string.format("defeated=%d\nstrikes=%d\n", w and w.defeated or 0, w and w.strikes or 0))
    f:close()
    say("progress saved to %s", path)
  end
  say("stop after %d frames", engine.Director:getInstance():getTotalFrames())
end
