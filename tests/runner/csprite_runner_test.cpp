// A csprite file made by `rrtool csprite pack` loads in the game program and plays: the main
// script runs a sprite animation of it, the frames change on their times, the end callback
// comes once, and the last frame drawn shows the held last picture.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(CspriteRunner, PackedFilePlaysInTheGame) {
  TempDir dir;
  ASSERT_TRUE(testsupport::writeSolidPng(dir.file("src/red.png"), 8, 8, 0xFF0000FF));
  ASSERT_TRUE(testsupport::writeSolidPng(dir.file("src/green.png"), 6, 8, 0x00FF00FF));
  writeFile(dir.file("src/hero.xml"),
            "<csprite><animation name='walk' delay='100' loop='hold'>"
            "<frame file='red.png'/><frame file='green.png'/></animation></csprite>");
  writeFile(dir.file("assets/sprite/.keep"), "");
  ASSERT_EQ(testsupport::runProgram(dir, "rrtool",
                                    {"csprite", "pack", dir.file("src/hero.xml"), "--out",
                                     dir.file("assets/sprite/hero.csprite")})
                .status,
            0)
      << readFile(dir.file("stderr"));
  writeFile(dir.file("assets/scripts/main.lua"), R"(
local out = assert(io.open(os.getenv("RR_EVENTS"), "w"))
local function rec(s) out:write(s, "\n") out:flush() end
local sprite
local loaded = false
function Start()
  local scene = engine.Scene:create()
  sprite = engine.Sprite:create()
  sprite:setScale(400)
  scene:addChild(sprite)
  -- The frames run faster than the picture decodes: start playing once it is loaded.
  scene:addChild(engine.SpriteUI:createWithResCSpriteLoaderNotify("sprite/hero.csprite", "walk",
    function(ui)
      rec("loaded")
      loaded = true
      local a = engine.ResSpriteAnimate:create("sprite/hero.csprite", "walk")
      a:setAnimEndFuncId(function() rec("end") end)
      sprite:runAction(a)
    end))
  engine.Director:getInstance():runWithScene(scene)
end
function Update(t, dt)
  -- Frames run unpaced: until the picture is in, give the loader threads a few
  -- milliseconds a frame, so a loaded machine cannot run out of frames first.
  if not loaded then
    local start = os.clock()
    while os.clock() - start < 0.005 do end
  end
  local f = sprite:getSpriteFrame()
  rec(f and ("width " .. f:getRect().width) or "none")
end
)");
  const std::string shot = dir.file("last.png");
  ASSERT_EQ(testsupport::runProgram(
                dir, "riverrun",
                {"--assets", dir.file("assets"), "--writable", dir.file("writable"), "--frames",
                 "2000", "--fixed-dt", "0.02", "--size", "64x64", "--screenshot", shot},
                "RR_EVENTS='" + dir.file("events.txt") + "'")
                .status,
            0)
      << readFile(dir.file("stderr"));

  std::vector<std::string> seen;  // each change of what the sprite shows
  std::istringstream in(readFile(dir.file("events.txt")));
  for (std::string line; std::getline(in, line);) {
    if (seen.empty() || seen.back() != line) seen.push_back(line);
  }
  // Nothing until the file is read and decoded, then red (8 wide), then green (6 wide) held,
  // with the end callback at the first wrap. The loop runs unpaced; the script waits a little
  // each frame until the picture is in, so the frame count bounds how long it may take.
  ASSERT_GE(seen.size(), 3u) << readFile(dir.file("stderr"))
                             << readFile(dir.file("writable/log.txt"));
  EXPECT_EQ(seen[seen.size() - 1], "width 6") << readFile(dir.file("events.txt"));
  std::string joined;
  for (const std::string& s : seen) joined += s + ";";
  EXPECT_NE(joined.find("loaded;none;width 8;width 6;"), std::string::npos) << joined;
  EXPECT_NE(joined.find("end;"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("end;", joined.find("end;") + 1), std::string::npos) << "once";

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  const std::uint8_t* centre = &px[(std::size_t(32) * 64 + 32) * 4];
  EXPECT_LT(centre[0], 20);
  EXPECT_GT(centre[1], 235);
}

}  // namespace
