/*
 * Hooks two methods into the script class engine.Data; each call first checks its self object
 * through the shared g_data_check. Only the PCM encoder changes the object, overwriting its buffer
 * and then resizing it to the encoded length.
 */
#include "voice/voice_script.h"

#include "engine/base/data.h"
#include "engine/base/log.h"
#include "engine/script/lua_binding.h"
#include "voice/amr_conversion.h"
#include "voice/amr_format.h"

namespace voice {
namespace {

engine::LuaClassCheck g_data_check("engine.Data");

int lua_engine_Data_pcmToAmrEndode(lua_State* L) {
  const char* kBinding = "lua_engine_Data_pcmToAmrEndode";
  auto* data = engine::LuaBinding::checkSelfManual<engine::Data>(L, g_data_check, kBinding);
  int argc = engine::LuaBinding::argCount(L);
  if (argc != 0) {
    engine::log(
        "'pcmToAmrEndode' function of Data has wrong number of arguments: %d, was "
        "expecting %d\n",
        argc, 0);
    return 0;
  }
  // Read before the resize below, so padding never counts as PCM: 4 bytes may grow to 6, yet no
  // whole frame is encoded and the 6-byte magic alone remains.
  std::size_t size = data->getSize();
  if (size == 0) return 0;
  return engine::LuaBinding::protect(L, kBinding, [&] {
    // In place in the object's own buffer, which must hold at least the six-byte magic.
    if (data->capacity() < kAmrMagicBytes) data->resize(kAmrMagicBytes);
    // 640 PCM bytes make two frames, so at most 6 + 2 * 32 = 70 bytes come back.
    std::size_t amrBytes =
        encodePcmToAmr(data->getBytes(), size, data->getBytes(), data->capacity());
    // 0: the encoder could not start and nothing was written; the PCM stays.
    data->resize(amrBytes > 0 ? amrBytes : size);
    return 0;
  });
}

// Checks self but, unlike the encoder, ignores extra arguments.
int lua_engine_Data_AmrToWav(lua_State* L) {
  const char* kBinding = "lua_engine_Data_AmrToWav";
  engine::LuaBinding::checkSelfManual<engine::Data>(L, g_data_check, kBinding);
  return 0;
}

}  // namespace

int registerVoiceScriptFunctions(lua_State* L) {
  bool added = engine::LuaBinding::addToEngineClass(
      L, "engine.Data",
      {{"pcmToAmrEndode", lua_engine_Data_pcmToAmrEndode, "()"},
       {"AmrToWav", lua_engine_Data_AmrToWav, "()"}});
  return added ? 1 : 0;
}

}  // namespace voice
