-- The heads-up display: a layout document with a menu button, two tabs (radio buttons), the
-- spell button and a chat line with a link, answering taps (the demo's input file plays them).
local hud = {}

-- `add(root)` puts the layout's root node on the screen (its children are placed in screen
-- coordinates from the lower left). `cast()` casts the hero's spell: true when it was cast.
function hud.start(add, say, cast)
  engine.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/hud.xml", function(layout)
    add(layout:getRootCtrl())
    layout:getControl("btnMenu"):registerControlEventHandler(function()
      say("hud: menu pressed")
    end, 32)
    layout:getControl("tabMap"):registerControlEventHandler(function(tab)
      say("hud: tab map selected (bag selected: %s)", tostring(layout:getControl("tabBag"):isSelected()))
    end, 256)
    layout:getControl("btnSpell"):registerControlEventHandler(function()
      if not cast then
        say("hud: spell pressed; the hero has no spell yet")
        return
      end
      say("hud: spell pressed: %s", cast() and "cast" or "not cast")
    end, 32)
    layout:getControl("chat"):addInnerActionHandler(function(code, target)
      say("hud: link %d to %s", code, target)
    end)
    hud.layout = layout
  end)
  if not hud.layout then say("hud: ui/hud.xml could not be built") end
end

return hud
