-- Entry of the demo's update run: the demo's own assets with this entry in place of the
-- game's. It brings the writable package databases up to date from the update server, then
-- ends the process (status 0 when every step succeeded, 3 otherwise); the game run that
-- follows starts from the updated store.
local updater = require("update")

function Start()
  updater.run(function(ok)
    print(ok and "update: finished" or "update: failed")
    io.stdout:flush()
    os.exit(ok and 0 or 3)
  end)
end

function Update() end
