-- Entry of the demo's update run: the demo's own assets with this entry in place of the
-- game's. It shows the start-up screen and brings the writable package databases up to date
-- from the update server, then ends the process (status 0 when every step succeeded, 3
-- otherwise); the game run that follows starts from the updated store.
-- RR_UPDATE_SCREENSHOT names a file for a picture of the screen while the bar is part way.
local updater = require("update")
local screen = require("demo.screen")
local update_screen = require("demo.update_screen")

local function say(fmt, ...)
  print("update: " .. string.format(fmt, ...))
  io.stdout:flush()
end

function Start()
  screen.withStyles(function()
    local shot = os.getenv("RR_UPDATE_SCREENSHOT")
    local shown = update_screen.new(say, shot ~= "" and shot or nil)
    updater.run(function(ok)
      print(ok and "update: finished" or "update: failed")
      io.stdout:flush()
      os.exit(ok and 0 or 3)
    end, shown and shown.watch)
  end, say)
end

function Update(now, dt)
  screen.tick(dt)
end
