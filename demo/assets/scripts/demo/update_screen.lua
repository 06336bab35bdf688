-- The start-up screen while the self-update runs, required as "demo.update_screen": the
-- layout "ui/update.xml" (title, progress bar, the step, the files and bytes, the speed and
-- the time left, a news panel with a link), filled in from what update.run reports.
local screen = require("demo.screen")

local M = {}

local function mib(bytes)
  return (bytes or 0) / 1048576
end

-- The whole update's part done: bytes of the plan when the progress table has them, else the
-- running step's own progress.
local function fraction(t)
  if t.done then return 1 end
  if (t.bytes_total or 0) > 0 then return math.min(1, t.bytes_done / t.bytes_total) end
  return t.progress or 0
end

-- Builds the screen. `shot`: a file for one screenshot taken while the bar is part way
-- (between SHOT_FROM and SHOT_TO of the bytes), or nil. Returns the screen, or nil when the
-- layout cannot be built; watch(t) is the function to hand to update.run.
local SHOT_FROM, SHOT_TO = 0.3, 0.8
function M.new(say, shot)
  local _, place = screen.new()
  local layout = screen.layout("ui/update.xml", place, 10, say)
  if not layout then return nil end
  local s = {layout = layout, shot = shot, shot_frame = nil}
  local news = layout:getControl("news")
  if news then
    news:addInnerActionHandler(function(code, target)
      say("news link %d to %s", code, target)
    end)
  end

  function s.watch(t)
    local director = engine.Director:getInstance()
    -- The frame of the screenshot keeps what it showed when it was asked for.
    if s.shot_frame == director:getTotalFrames() then return end
    local part = fraction(t)
    layout:getControl("bar"):setValue(part)
    local step = t.step or ""
    if t.done ~= nil then
      step = t.done and "up to date" or "the update failed; playing the installed files"
    elseif (t.packs or 0) > 0 and step == "downloading" then
      step = string.format("downloading pack %d of %d", t.pack, t.packs)
    end
    layout:getControl("step"):setString(string.format("%s   %d%%", step, math.floor(part * 100)))
    if t.files_total then
      layout:getControl("file"):setString(string.format("files %d of %d   %.2f of %.2f MiB",
          t.files_done, t.files_total, mib(t.bytes_done), mib(t.bytes_total)))
      layout:getControl("rate"):setString(string.format("%.0f KiB/s   %s",
          (t.table_speed or 0) / 1024,
          (t.eta or -1) < 0 and "time left unknown" or string.format("about %.0f s left", t.eta)))
    end
    if s.shot and not s.shot_frame and t.files_total and part >= SHOT_FROM and part <= SHOT_TO then
      s.shot_frame = director:getTotalFrames()
      director:requestScreenshot(s.shot)
      say("screen: screenshot at %.3f of the bytes (%.2f of %.2f MiB) into %s", part,
          mib(t.bytes_done), mib(t.bytes_total), s.shot)
    end
  end
  return s
end

return M
