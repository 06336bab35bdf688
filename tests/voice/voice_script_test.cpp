// data:pcmToAmrEndode() and data:AmrToWav() on engine.Data, on a script state of the test's
// own with the engine group registered.
#include "voice/voice_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "engine/script/lua_binding.h"
#include "engine/script/lua_engine_auto.h"
#include "tests/support/log_capture.h"
#include "tests/voice/speech_sample.h"
#include "voice/voice_api.h"

namespace {

class VoiceScriptFunctions : public testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    engine::LuaBinding::openState(L);
    register_all_engine(L);
    ASSERT_EQ(voice::registerVoiceScriptFunctions(L), 1);
  }
  void TearDown() override {
    engine::LuaBinding::closeState(L);
    lua_close(L);
  }

  // Runs `chunk` with the global `input` set to `bytes`; returns its string result, or the
  // error message prefixed by "error: ".
  std::string run(const std::string& chunk, const std::string& bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, "input");
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      std::string error = std::string("error: ") + lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string result = s ? std::string(s, n) : "(not a string)";
    lua_pop(L, 1);
    return result;
  }

  lua_State* L = nullptr;
};

std::string encodeInMemory(const std::string& pcm) {
  std::vector<unsigned char> out(6 + pcm.size() / 320 * 32);
  int n = pcmToAmrEndode(reinterpret_cast<const unsigned char*>(pcm.data()),
                         static_cast<int>(pcm.size()), out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

const char kConvert[] = R"(
  local d = engine.Data:create(input)
  local results = select('#', d:pcmToAmrEndode())
  assert(results == 0, 'pcmToAmrEndode returned values')
  assert(d:getSize() == #d:toString())
  return d:toString()
)";

TEST_F(VoiceScriptFunctions, PcmToAmrEndodeConvertsTheBytesInPlace) {
  const std::string& pcm = voicetest::speechPcm();
  ASSERT_FALSE(pcm.empty());
  struct Case {
    std::string name;
    std::string pcm;
  } cases[] = {
      {"speech", pcm},
      {"two frames and a bit", pcm.substr(0, 700)},
      {"partial frame", pcm.substr(0, 319)},
      // Shorter than the magic: the buffer grows to hold the header.
      {"one byte", pcm.substr(0, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(kConvert, c.pcm), encodeInMemory(c.pcm)) << c.name;
  }
  EXPECT_EQ(run(kConvert, pcm.substr(0, 5)), "#!AMR\n");
  // An empty object stays empty.
  EXPECT_EQ(run(kConvert, ""), "");
}

TEST_F(VoiceScriptFunctions, AmrToWavLeavesTheBytesAlone) {
  std::string amr = "#!AMR\n\x7c";
  EXPECT_EQ(run("local d = engine.Data:create(input); d:AmrToWav(); return d:toString()", amr),
            amr);
}

TEST_F(VoiceScriptFunctions, WrongCallsAreReported) {
  testsupport::LogCapture log;
  // The hand-written form of the error: tolua++ names the offending argument.
  std::string error = run("engine.Data.pcmToAmrEndode(42)", "");
  EXPECT_NE(error.find("error in function 'lua_engine_Data_pcmToAmrEndode'.\n     argument #1 "
                       "is 'number'; 'engine.Data' expected."),
            std::string::npos)
      << error;
  error = run("engine.Data.AmrToWav({})", "");
  EXPECT_NE(error.find("error in function 'lua_engine_Data_AmrToWav'."), std::string::npos)
      << error;
  // An extra argument is logged and the bytes stay as they were.
  EXPECT_EQ(run("local d = engine.Data:create(input); d:pcmToAmrEndode(1); return d:toString()",
                std::string(640, '\x01')),
            std::string(640, '\x01'));
  EXPECT_TRUE(log.mentions(
      "'pcmToAmrEndode' function of Data has wrong number of arguments: 1, was expecting 0"));
}

TEST(VoiceScriptRegistration, WithoutTheEngineGroupNothingIsAdded) {
  lua_State* L = luaL_newstate();
  engine::LuaBinding::openState(L);
  EXPECT_EQ(voice::registerVoiceScriptFunctions(L), 0);
  engine::LuaBinding::closeState(L);
  lua_close(L);
}

}  // namespace
