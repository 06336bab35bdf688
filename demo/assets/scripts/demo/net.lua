-- The demo's game-server connection, required as "demo.net": connects to the game peer on
-- 127.0.0.1 (its port comes from run.sh), sends one message and prints what comes back: the
-- peer's greeting, its burst of compressed packets and the echo of the message.
--
-- Headless frames follow each other with no pause, so a frame's poll may come before the echo
-- has crossed the loopback. While the echo is outstanding, update() keeps polling for a few
-- milliseconds per frame, up to WAIT_BUDGET seconds in all; the run then prints the echo every
-- time without slowing the rest of the game.
local M = {state = "off", echoed = false, packets = 0, chats = 0}

local CHAT = 301  -- a chat line: {s text}; the peer sends it back to everyone, the sender too

-- Set by the game: called with (who, text) for each line the peer sends to the chat.
M.on_line = nil
-- Set by the game: on_greeting(text, client) when the peer's greeting arrives; on_fail(why)
-- when there is no connection to be had.
M.on_greeting = nil
M.on_fail = nil

local function failed(why)
  if M.on_fail then M.on_fail(why) end
end

local function line(who, text)
  if M.on_line then M.on_line(who, text) end
end

local WAIT_PER_FRAME = 0.004  -- seconds of polling per frame while the echo is outstanding
local WAIT_BUDGET = 3.0       -- seconds of such polling in the whole run
local waited = 0

function M.start(say, port)
  if not NetManager or not port then
    say("net: no game peer given (RR_GAME_PEER_PORT unset)")
    failed("no game server")
    return
  end
  M.mgr = NetManager:getInstance()
  M.state = "connecting"
  function OnNetAsyncConnected(ok)
    say("net: connected to the game peer: %s", tostring(ok))
    M.state = ok and "connected" or "failed"
    if not ok then failed("the game server cannot be reached") end
    if ok then
      UserMsgAdapter.WriteBegin(300)
      UserMsgAdapter.WriteFMT("sI", "hello from the demo", 42)
      UserMsgAdapter.Send(0)
    end
  end
  function OnNetRecv(id)
    M.packets = M.packets + 1
    if id == 1 then
      local text, client = UserMsgAdapter.ReadFMT("sI")
      say("net: greeting '%s', client %d", text, client)
      line("server", string.format("%s, traveller #%d", text, client))
      M.greeted = true
      if M.on_greeting then M.on_greeting(text, client) end
    elseif id == CHAT then
      local text = UserMsgAdapter.ReadFMT("s")
      M.chats = M.chats + 1
      say("net: chat line '%s'", text)
      line("hero", text)
    elseif id == 300 then
      say("net: echo '%s' %d", UserMsgAdapter.ReadFMT("sI"))
      M.echoed = true
      M.state = "echoed"
    else
      local text = UserMsgAdapter.ReadFMT("s")
      say("net: packet %d '%s'", id, text)
      line("world", text)
    end
  end
  function OnNetDisconnect()
    say("net: disconnected")
    local was = M.state
    M.state = "closed"
    if was == "connecting" or (was == "connected" and not M.greeted) then failed("the game server closed the connection") end
  end
  say("net: connecting to 127.0.0.1:%d", port)
  M.mgr:connect("127.0.0.1", port, 3000)
end

-- Sends a chat line; it shows in the chat once the peer has sent it back. False when there
-- is no connection.
function M.chat(text)
  if not M.mgr or M.state == "connecting" or M.state == "failed" or M.state == "closed" then
    return false
  end
  UserMsgAdapter.WriteBegin(CHAT)
  UserMsgAdapter.WriteFMT("s", text)
  UserMsgAdapter.Send(0)
  return true
end

local function waiting()
  return M.state == "connecting" or M.state == "connected"
end

function M.update()
  if not M.mgr then return end
  M.mgr:update()
  if not waiting() or waited >= WAIT_BUDGET then return end
  local start = os.clock()
  local stop = start + math.min(WAIT_PER_FRAME, WAIT_BUDGET - waited)
  while waiting() and os.clock() < stop do
    M.mgr:update()
  end
  waited = waited + (os.clock() - start)
end

function M.stop(say)
  if not M.mgr then return end
  if not M.echoed then say("net: no echo from the game peer (state %s)", M.state) end
  say("net: %d packets received; closing the connection", M.packets)
  M.mgr:disconnect()
  M.mgr = nil
end

return M
