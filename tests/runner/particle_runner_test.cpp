// Particle effects in the game program: a game's main script makes effects with
// engine.MyParticleSystem:Create, and a map shows the effects of its particle objects (type 5
// in the terrain file). The textures are csprite files made by `rrtool csprite pack`, the map
// by `rrtool terrain build`; what the last frame shows is read back from the screenshot.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    width = int(image.width);
    height = int(image.height);
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
  }
  // Pixel (x, y) from the top left, as the screen's coordinates count.
  const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

// rrtool with `words`; its messages go into the failure.
::testing::AssertionResult rrtool(const TempDir& dir, const std::vector<std::string>& words) {
  const testsupport::ProgramRun run = testsupport::runProgram(dir, "rrtool", words);
  if (run.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rrtool " << words[0] << ": " << run.err;
}

// A game assets directory with the csprite "effect/texture/spark.csprite" (one 8 x 8 frame
// of cyan) and the effect scripts given as name -> text.
void writeGame(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& fx,
               const std::string& main_lua) {
  ASSERT_TRUE(testsupport::writeSolidPng(dir.file("src/cyan.png"), 8, 8, 0x00FFFFFF));
  writeFile(dir.file("src/spark.xml"),
            "<csprite><animation name='glow'><frame file='cyan.png'/></animation></csprite>");
  writeFile(dir.file("assets/effect/texture/.keep"), "");
  ASSERT_TRUE(rrtool(dir, {"csprite", "pack", dir.file("src/spark.xml"), "--out",
                           dir.file("assets/effect/texture/spark.csprite")}));
  for (const auto& [name, text] : fx) writeFile(dir.file("assets/effect/script/" + name), text);
  writeFile(dir.file("assets/scripts/main.lua"), main_lua);
}

// Still quads of 40 x 40 in the emitter colour (times the cyan texture), one more every 0.05 s,
// each living 0.5 s.
std::string effect(const char* is_cycle, const char* cycle_time, const char* colour) {
  return std::string("<ParticleSystem is_cycle=\"") + is_cycle + "\"><cycle_total_time>" +
         cycle_time +
         "</cycle_total_time><Technique><particle_quota>20</particle_quota>"
         "<render type=\"Billboard\"><texture_name>spark.csprite</texture_name></render>"
         "<Emitter type=\"Point\"><emission_rate>20</emission_rate><velocity>fixed:0</velocity>"
         "<live_time>fixed:0.5</live_time><width>fixed:40</width><height>fixed:40</height>"
         "<emitter_color>" +
         colour + "</emitter_color></Emitter></Technique></ParticleSystem>";
}

// 60 frames of 1/60 s at the display's pace, so the pictures load as they would on a phone.
testsupport::ProgramRun play(const TempDir& dir) {
  return testsupport::runProgram(
      dir, "riverrun",
      {"--assets", dir.file("assets"), "--writable", dir.file("writable"), "--frames", "60",
       "--fixed-dt", "0.016666668", "--pace", "--stats", "--screenshot", dir.file("last.png")});
}

// The last frame's draw calls from the --stats line.
long lastDrawCalls(const std::string& log) {
  const std::string key = "draw calls per frame: last ";
  const std::size_t at = log.find(key);
  return at == std::string::npos ? -1 : std::atol(log.c_str() + at + key.size());
}

TEST(ParticleRunner, ScriptEffectsDrawAtTheirPlaceAndAOneShotTellsItsEnd) {
  TempDir dir;
  // The screen conversions follow the camera from the first frame drawn on, so the script
  // places its effects then: the cycling one at the screen's centre, the one-shot to its left.
  writeGame(dir,
            {{"spark.xml", effect("true", "1", "1 0.5 1 1")},
             {"burst.xml", effect("false", "0.3", "1 1 1 1")}},
            R"(
local scene, frames = nil, 0
function Start()
  scene = engine.GameScene:create()
  engine.Director:getInstance():runWithScene(scene)
end
function Update(t, dt)
  frames = frames + 1
  if frames ~= 2 then return end
  local spark = engine.MyParticleSystem:Create("spark", scene, 60)
  spark:setPosition(scene:screenToWorld(512, 320))
  spark:SetCycle(true)
  local burst = engine.MyParticleSystem:Create("burst", scene, 60)
  local p = scene:screenToWorld(200, 320)
  burst:setPosition(p.x, p.y)
  burst:SetPlayEndListener(function() print("burst ended at frame " .. frames) end)
end
function Stop() end
)");
  const testsupport::ProgramRun run = play(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = run.out + run.err;
  EXPECT_EQ(log.find("LUA ERROR"), std::string::npos) << log;
  EXPECT_EQ(lastDrawCalls(log), 1) << log;  // the cycling effect alone
  // The one-shot's 0.3 s cycle is over about 18 frames after it was made, once.
  const std::size_t end = log.find("burst ended at frame ");
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_EQ(log.find("burst ended", end + 1), std::string::npos) << log;
  const int at_frame = std::atoi(log.c_str() + end + 21);
  EXPECT_GE(at_frame, 18);
  EXPECT_LE(at_frame, 22);

  Shot shot;
  ASSERT_TRUE(shot.read(dir.file("last.png")));
  ASSERT_EQ(shot.width, 1024);
  // Cyan times (1, 0.5, 1): (0, 127, 255) over the 40 x 40 quad round the centre.
  for (auto [x, y] : {std::pair{512, 320}, {495, 303}, {529, 337}}) {
    const std::uint8_t* px = shot.at(x, y);
    EXPECT_LT(px[0], 10) << x << "," << y;
    EXPECT_NEAR(px[1], 127, 3) << x << "," << y;
    EXPECT_GT(px[2], 245) << x << "," << y;
  }
  // Nothing beside it, and the one-shot is gone.
  for (auto [x, y] : {std::pair{512, 350}, {542, 320}, {200, 320}, {10, 10}})
    EXPECT_LT(shot.at(x, y)[1] + shot.at(x, y)[2], 10) << x << "," << y;
}

TEST(ParticleRunner, AMapShowsTheEffectsOfItsParticleObjects) {
  TempDir dir;
  writeGame(dir, {{"torch.xml", effect("false", "0.2", "1 1 1 1")}}, R"(
local scene, map
function Start()
  scene = engine.GameScene:create()
  -- The whole 1024 x 640 map on the screen.
  scene:getCamera():setEyeXY(512, 320)
  engine.Director:getInstance():runWithScene(scene)
  map = engine.MapInstance:create(scene, engine.Director:getInstance():getScheduler())
  map:asyncLoadTerrainFile("maps/field.terrain", function() print("map loaded") end,
                           function() end)
end
function Update(t, dt) end
function Stop() end
)");
  // No ground pictures; one particle object centred on file point (300, 200), y downwards.
  writeFile(dir.file("src/field.xml"),
            "<terrain width='1024' height='640' tile='256' slices='maps/field/'>"
            "<grid flags='0'/>"
            "<particle type='5' resource='torch' layer='91' x='300' y='200'"
            " left='280' top='180' right='320' bottom='220'/></terrain>");
  writeFile(dir.file("assets/maps/.keep"), "");
  ASSERT_TRUE(rrtool(dir, {"terrain", "build", dir.file("src/field.xml"), "--out",
                           dir.file("assets/maps/field.terrain")}));

  const testsupport::ProgramRun run = play(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = run.out + run.err;
  ASSERT_NE(log.find("map loaded"), std::string::npos) << log;
  // The torch's own script plays once; on the map it plays without end.
  EXPECT_EQ(lastDrawCalls(log), 1) << log;
  Shot shot;
  ASSERT_TRUE(shot.read(dir.file("last.png")));
  for (auto [x, y] : {std::pair{300, 200}, {283, 183}, {317, 217}}) {
    const std::uint8_t* px = shot.at(x, y);
    EXPECT_LT(px[0], 10) << x << "," << y;
    EXPECT_GT(px[1], 245) << x << "," << y;
    EXPECT_GT(px[2], 245) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{300, 230}, {330, 200}, {512, 320}})
    EXPECT_LT(shot.at(x, y)[1], 10) << x << "," << y;
}

}  // namespace
