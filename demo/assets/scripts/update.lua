-- The demo's self-update, required as "update". run(on_done) brings the package databases up
-- to date from the update server whose address is in RR_UPDATE_URL, printing every step with
-- its progress and speed, then calls on_done(ok). Without RR_UPDATE_URL it calls on_done(true)
-- at once. RR_UPDATE_MIRRORS (base URLs separated by spaces) is the mirror list tried in
-- place of RR_UPDATE_URL; the progress table (files and MiB of the plan, speed, time left) is
-- printed about once a second, and a failed step prints what GetLastError names.
--
-- run(on_done, watch): `watch`, when given, is told the same progress as it comes, for a screen
-- to show it: watch(t) with t.step (the step's name), t.progress (0..1 of the step), t.speed
-- (KiB/s), and, from the progress table, t.files_done, t.files_total, t.bytes_done,
-- t.bytes_total, t.table_speed (bytes/s) and t.eta (seconds, negative when unknown); t.pack and
-- t.packs name the pack being loaded; t.done is true (ok) or false (failed) at the end.
--
-- Steps, as VersionManager reports them to the update callback:
--   -2  the package databases are made ready (InitDB)
--    1  a patch database is downloaded (progress, speed in KiB/s)
--    3  the downloaded patch is merged into the databases
local M = {}

local function say(fmt, ...)
  print("update: " .. string.format(fmt, ...))
  io.stdout:flush()
end

local step_names = {
  [-2] = "preparing the package databases",
  [1] = "downloading",
  [2] = "downloading the application",
  [3] = "merging",
}

local result_names = {
  [-1] = "the version file could not be fetched",
  [0] = "nothing to load, already up to date",
  [1] = "packs to load",
  [2] = "a newer application is required",
}

function M.run(on_done, watch)
  local url = os.getenv("RR_UPDATE_URL")
  if not url or url == "" or not VersionManager then
    on_done(true)
    return
  end
  local vm = VersionManager:getInstance()
  local count, position = 0, 0
  local last_shown = {}
  local seen = {step = step_names[-2], progress = 0, speed = 0, pack = 0, packs = 0}
  local function tell()
    if watch then watch(seen) end
  end

  local function finish(ok)
    seen.done = ok
    tell()
    if ok then
      -- Read after start-up, so from the patch store first.
      package.loaded["update_news"] = nil
      local news = require("update_news")
      say("news board (%s copy): %s", news.source, news.text)
    end
    on_done(ok)
  end

  local function load_next()
    position = position + 1
    if position > count then
      say("all %d pack(s) merged", count)
      finish(true)
      return
    end
    say("pack %d of %d: %d bytes", position, count, vm:getDiffArray()[position] or 0)
    seen.pack, seen.packs = position, count
    tell()
    if not vm:LoadNextDiffPatch(position) then
      say("pack %d could not be started", position)
      finish(false)
    end
  end

  local function say_error()
    local e = vm:GetLastError()
    if e then
      say("error: %s%s%s", e.code, e.status and (" " .. e.status) or "",
          e.url and (" at " .. e.url) or "")
    end
  end

  local mirrors = {}
  for base in string.gmatch(os.getenv("RR_UPDATE_MIRRORS") or "", "%S+") do
    mirrors[#mirrors + 1] = base
  end
  -- Short waits between tries: a player watches this screen.
  vm:SetRetryPolicy(3, 0.25, 2)
  if #mirrors > 0 then
    vm:SetServerList(mirrors)
    say("mirror list: %s", table.concat(mirrors, ", "))
  end

  local last_table = -1
  vm:SetProgressCallBack(function(t)
    seen.files_done, seen.files_total = t.files_done, t.files_total
    seen.bytes_done, seen.bytes_total = t.bytes_done, t.bytes_total
    seen.table_speed, seen.eta = t.speed, t.eta
    tell()
    local now = os.clock()
    local whole = t.bytes_total > 0 and t.bytes_done >= t.bytes_total
    if now - last_table < 1 and not whole then return end
    last_table = now
    say("progress: %d/%d files, %.2f/%.2f MiB, %.0f KiB/s, %s left", t.files_done,
        t.files_total, t.bytes_done / 1048576, t.bytes_total / 1048576, t.speed / 1024,
        t.eta < 0 and "?" or string.format("%.0f s", t.eta))
  end)

  vm:SetUpdateCallBack(function(code, ok, finished, progress, speed)
    local name = step_names[code] or ("step " .. code)
    seen.step, seen.speed = name, speed or 0
    seen.progress = finished and (ok and 1 or seen.progress) or (progress or 0)
    tell()
    if ok and not finished then
      -- One line per tenth of progress.
      local tenth = math.floor(progress * 10)
      if last_shown[code] ~= tenth then
        last_shown[code] = tenth
        say("%s: %3d%%  %.1f KiB/s", name, math.floor(progress * 100), speed)
      end
      return
    end
    last_shown[code] = nil
    say("%s: %s", name, ok and "done" or "FAILED")
    if not ok then
      say_error()
      finish(false)
    elseif code == -2 then
      say("asking %s for the version file", url)
      vm:GetVersionInfo(function(result, n, local_max, remote_max, local_app, remote_app,
                                 app_size, update_url, total)
        say("local version %d, server version %d: %s (%d pack(s), %d bytes)", local_max,
            remote_max, result_names[result] or tostring(result), n, total)
        if result == -1 then say_error() end
        if result == 1 then
          count = n
          load_next()
        else
          finish(result == 0)
        end
      end, url .. "/pack_version.xml")
    elseif code == 3 then
      load_next()
    end
  end)
  engine.ResService:getInstance():SetRemoteUrlPath(url .. "/")
  say("updating from %s", url)
  vm:InitDB()
end

return M
