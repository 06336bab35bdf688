-- The login screen, required as "demo.login": the layout "ui/login.xml" (the servers as radio
-- buttons, the name in an edit box, the connect button, the greeting) and, above it, the
-- harbour banner that the update brings ("sprite/banner.csprite"; without the update there is
-- no banner). The connect button hands the chosen server and name to on_connect; the game
-- then shows the server's greeting with greet(text).
local screen = require("demo.screen")

local M = {}

local SERVERS = {srvHarbour = "Harbour", srvHighlands = "Highlands"}
local BANNER = "sprite/banner.csprite"

-- The banner, when the update brought it: its csprite is read from the patch store and
-- decoded in the background, and the wave starts once its pictures are in (without the update
-- the resource service reports it missing and nothing is shown).
local function banner(place, say)
  local node = engine.Sprite:create()
  local loader
  loader = engine.SpriteUI:createWithResCSpriteLoaderNotify(BANNER, "wave", function()
    -- A csprite that is not there leaves the loader without a picture.
    if loader and loader:getContentSize().width == 0 then
      say("login: no banner (%s is not installed)", BANNER)
      return
    end
    local a = engine.ResSpriteAnimate:create(BANNER, "wave")
    if a then
      node:runAction(a)
      say("login: the banner from the update waves (%s)", BANNER)
    else
      say("login: %s cannot play 'wave'", BANNER)
    end
  end)
  if loader then
    loader:setVisible(false)
    node:addChild(loader)
  end
  node:setAnchorPoint(0.5, 0.5)
  place(node, 512, 505, 12)
  return node
end

-- Builds the screen; on_connect(server, name) runs when the connect button is tapped with a
-- name entered. Returns the screen (nil when its layout cannot be built).
function M.new(place, say, on_connect)
  local layout = screen.layout("ui/login.xml", place, 10, say)
  if not layout then return nil end
  local s = {layout = layout, server = "Harbour", tapped = false}
  s.banner = banner(place, say)
  for name, server in pairs(SERVERS) do
    layout:getControl(name):registerControlEventHandler(function()
      s.server = server
      say("login: server %s chosen", server)
    end, 256)
  end
  local edit = layout:getControl("editName")
  edit:registerControlEventHandler(function()
    say("login: name entered: '%s'", edit:getText())
  end, 256)
  local status = layout:getControl("status")
  layout:getControl("btnConnect"):registerControlEventHandler(function()
    local name = edit:getText()
    if name == "" then
      status:setString("enter a name first")
      say("login: connect tapped without a name")
      return
    end
    if s.tapped then return end
    s.tapped = true
    status:setString(string.format("connecting to %s as %s ...", s.server, name))
    say("login: connect tapped: server %s, name '%s'", s.server, name)
    on_connect(s.server, name)
  end, 32)

  -- The server's answer: its greeting, or why there is none.
  function s.greet(text)
    layout:getControl("greeting"):setString(text)
    status:setString("entering the map ...")
  end
  function s.fail(text)
    s.tapped = false
    status:setString(text)
  end
  function s.close()
    layout:getRootCtrl():setVisible(false)
    if s.banner then s.banner:setVisible(false) end
  end
  return s
end

return M
