// The demo's map side on the built content: the game runs once on demo/build_content.sh's
// assets with its own touches (the login, then a tap on the map), with a picture every other frame;
// the tests read the log and the pictures: the creature in its place and moving, the spell's
// violet, the hit effects and the hero walking to the tapped point.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    width = image.width;
    height = image.height;
    rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
  }
  // Pixels within `tolerance` of (r, g, b) in the box of half size `half` round (x, y), and
  // their mean x.
  int count(int x, int y, int half, int r, int g, int b, int tolerance = 10,
            double* mean_x = nullptr) const {
    int n = 0;
    long sum = 0;
    for (int py = std::max(0, y - half); py < std::min(int(height), y + half); ++py)
      for (int px = std::max(0, x - half); px < std::min(int(width), x + half); ++px) {
        const unsigned char* c = &rgb[(std::size_t(py) * width + std::size_t(px)) * 3];
        if (std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance &&
            std::abs(c[2] - b) <= tolerance) {
          ++n;
          sum += px;
        }
      }
    if (mean_x) *mean_x = n ? double(sum) / n : 0.0;
    return n;
  }
};

// The numbers of the first line containing `prefix`, after it.
std::vector<double> numbersAfter(const std::string& text, const std::string& prefix) {
  std::vector<double> out;
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return out;
  const std::size_t end = text.find('\n', at);
  for (std::size_t i = at + prefix.size(); i < end;) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '-' && i + 1 < end && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      std::size_t used = 0;
      out.push_back(std::stod(text.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  return out;
}

constexpr int kFirstShot = 90, kLastShot = 330;
constexpr int kTapFrame = 120;
// The map is behind the login screen: tap the name box, type a name, pick the second server
// and connect (with no game server the game plays offline and enters the map).
constexpr const char* kLogin =
    "5 down 545 345\n6 up 545 345\n8 text Aria\n12 down 620 410\n13 up 620 410\n"
    "18 down 512 270\n19 up 512 270\n";
// The HUD's Spell button, tapped on the map.
constexpr int kSpellFrame = 200;
constexpr const char* kSpellButton = " 950 120\n";
// The frames at which the world reports where the creature is (kReportAt, 6 and 12 later).
constexpr int kReportAt = 150;
constexpr int kTapX = 400, kTapY = 150;  // design units, y up

// The creature's chest, the spell's motes and the hero's tunic, exactly.
constexpr int kChest[3] = {200, 60, 90};
constexpr int kSpell[3] = {170, 70, 255};
constexpr int kTunic[3] = {60, 200, 255};

class DemoMapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    const std::string assets = dir_->file("out/assets");
    const std::string build = "/bin/bash '" + std::string(RR_SOURCE_DIR) +
                              "/demo/build_content.sh' '" + RR_BINARY_DIR + "' '" + assets +
                              "' >'" + dir_->file("content.log") + "' 2>&1";
    build_status_ = std::system(build.c_str());
    if (build_status_ != 0) return;
    testsupport::writeFile(dir_->file("input.txt"),
                           kLogin + std::to_string(kTapFrame) + " down " + std::to_string(kTapX) +
                               " " + std::to_string(kTapY) + "\n" + std::to_string(kTapFrame + 1) +
                               " up " + std::to_string(kTapX) + " " + std::to_string(kTapY) + "\n" +
                               std::to_string(kSpellFrame) + " down" + kSpellButton +
                               std::to_string(kSpellFrame + 1) + " up" + kSpellButton);
    mkdir(dir_->file("writable").c_str(), 0755);
    std::vector<std::string> argv = {"--assets",
                                     assets,
                                     "--writable",
                                     dir_->file("writable"),
                                     "--frames",
                                     std::to_string(kLastShot + 150),
                                     "--fixed-dt",
                                     "0.016666668",
                                     "--pace",
                                     "--input",
                                     dir_->file("input.txt"),
                                     "--stats"};
    for (int f = kFirstShot; f <= kLastShot; f += 2) {
      argv.push_back("--screenshot-at");
      argv.push_back(std::to_string(f) + ":" + shot(f));
    }
    const testsupport::ProgramRun game = testsupport::runProgram(
        *dir_, "riverrun", argv,
        "env -u RR_UPDATE_URL -u RR_GAME_PEER_PORT RR_DEMO_REPORT_AT='" +
            std::to_string(kReportAt) + " " + std::to_string(kReportAt + 6) + " " +
            std::to_string(kReportAt + 12) + "'");
    run_status_ = game.status;
    log_ = new std::string(game.out + game.err);
  }
  static void TearDownTestSuite() {
    delete log_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_EQ(build_status_, 0) << testsupport::readFile(dir_->file("content.log"));
    ASSERT_EQ(run_status_, 0) << *log_;
    ASSERT_EQ(log_->find("LUA ERROR"), std::string::npos) << *log_;
  }
  static std::string shot(int frame) { return dir_->file("f" + std::to_string(frame) + ".png"); }
  // The picture of `frame` (or of the next frame pictured when `frame` has none).
  static Picture picture(int frame) {
    Picture p;
    if (frame % 2) ++frame;
    EXPECT_TRUE(p.read(shot(frame))) << frame;
    return p;
  }
  static bool has(const std::string& line) { return log_->find(line) != std::string::npos; }
  // The numbers of the line "world: frame F: <what>, hero drawn at (x, y), view at (x, y)":
  // frame, hero x, y, view x, y; empty when there is none.
  static std::vector<double> frameOf(const std::string& what) {
    const std::size_t at = log_->find(": " + what + ", hero drawn at (");
    if (at == std::string::npos) return {};
    const std::size_t start = log_->rfind("demo: world: frame ", at);
    return numbersAfter(log_->substr(start), "demo: world: frame ");
  }

  static testsupport::TempDir* dir_;
  static std::string* log_;
  static int build_status_, run_status_;
};

testsupport::TempDir* DemoMapTest::dir_ = nullptr;
std::string* DemoMapTest::log_ = nullptr;
int DemoMapTest::build_status_ = -1;
int DemoMapTest::run_status_ = -1;

// The creature follows the hero and is drawn where the world says it is, its chest's colour
// above its feet; its two animations move it: against its chest, its waving arm is elsewhere a
// tenth of a second later or the next.
TEST_F(DemoMapTest, CreatureIsDrawnWhereItIsAndMoves) {
  ASSERT_TRUE(has("demo: world: a creature stands at 140,330 (walk 0.6, wave 0.4)")) << *log_;
  EXPECT_FALSE(has("cannot blend"));
  // Three pictures a tenth of a second apart: within 0.2 s of its 0.6 s swing the arm turns
  // back at most once, so two of them differ.
  double chest[3] = {0, 0, 0}, arm[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const int frame = kReportAt + 6 * i;
    const std::vector<double> at =
        numbersAfter(*log_, "demo: world: frame " + std::to_string(frame) + ": the creature at (");
    ASSERT_EQ(at.size(), 4u) << *log_;  // map x, y, drawn x, y
    const int x = int(at[2]), feet = int(at[3]);
    const Picture p = picture(frame);
    // The view may follow the hero by a step between the log line and the drawing.
    EXPECT_GT(p.count(x, feet - 38, 60, kChest[0], kChest[1], kChest[2], 10, &chest[i]), 300)
        << frame;
    EXPECT_NEAR(chest[i], x, 14) << frame;
    EXPECT_LT(p.count(x + 250, feet - 38, 40, kChest[0], kChest[1], kChest[2]), 5) << frame;
    EXPECT_LT(p.count(x, feet + 50, 20, kChest[0], kChest[1], kChest[2]), 5) << frame;
    // The raised arm (150, 45, 70) right of the chest.
    ASSERT_GT(p.count(int(chest[i]) + 22, feet - 70, 22, 150, 45, 70, 6, &arm[i]), 10) << frame;
  }
  const double a = arm[0] - chest[0], b = arm[1] - chest[1], c = arm[2] - chest[2];
  EXPECT_GT(std::max({a, b, c}) - std::min({a, b, c}), 1.5) << a << " " << b << " " << c;
}

// The HUD's Spell button casts the spell: its violet motes rise at the hero's sides a third of
// a second later, and the spell ends on its own.
TEST_F(DemoMapTest, SpellShowsItsVioletBesideTheHeroAndEnds) {
  ASSERT_TRUE(has("demo: world: spell cast at ")) << *log_;
  EXPECT_TRUE(has("demo: hud: spell pressed: cast")) << *log_;
  EXPECT_TRUE(has("demo: world: the spell fades")) << *log_;
  const std::vector<double> at = frameOf("the spell is cast");
  ASSERT_EQ(at.size(), 5u) << *log_;
  const int frame = int(at[0]) + 20;
  ASSERT_LE(frame, kLastShot);
  const Picture p = picture(frame);
  const int hx = int(at[1]), hy = int(at[2]);
  const int violet = p.count(hx - 45, hy - 40, 30, kSpell[0], kSpell[1], kSpell[2], 12) +
                     p.count(hx + 45, hy - 40, 30, kSpell[0], kSpell[1], kSpell[2], 12);
  EXPECT_GT(violet, 40) << frame;
  EXPECT_LT(p.count(hx + 300, hy - 40, 40, kSpell[0], kSpell[1], kSpell[2], 12), 3);
  // The motes leave the hero himself in view.
  EXPECT_GT(p.count(hx, hy - 40, 24, kTunic[0], kTunic[1], kTunic[2], 12) +
                p.count(hx, hy - 40, 24, 35, 118, 170, 12),
            50);
}

// Every monster is struck, and the hit effect shows where the sword meets each one.
TEST_F(DemoMapTest, HitEffectPlaysAtTheStrikes) {
  for (const char* at : {"demo: world: hit effect at 686,350", "demo: world: hit effect at 1086,"})
    EXPECT_TRUE(has(at)) << at << "\n" << *log_;
  std::size_t hits = 0;
  for (std::size_t i = 0; (i = log_->find("world: hit effect at", i)) != std::string::npos; ++i)
    ++hits;
  EXPECT_GE(hits, 3u);
}

// A tap on the map sends the hero along a path to the tapped point; he is drawn there when he
// arrives, and then goes back to his hunt.
TEST_F(DemoMapTest, TapWalksTheHeroToTheTappedPoint) {
  if (has("world: map taps are not available in this runtime"))
    GTEST_SKIP() << "this runtime has no touch handlers for script nodes";
  const std::vector<double> walk = numbersAfter(*log_, "demo: world: walking to ");
  ASSERT_EQ(walk.size(), 3u) << *log_;
  EXPECT_GE(walk[2], 1);
  const std::vector<double> reaches = numbersAfter(*log_, "demo: world: the hero reaches ");
  ASSERT_EQ(reaches.size(), 2u) << *log_;
  EXPECT_EQ(reaches[0], walk[0]);
  EXPECT_EQ(reaches[1], walk[1]);
  // Where he is drawn on arriving: his tunic is there in that frame's picture.
  const std::vector<double> drawn = frameOf("the hero is at the tapped point");
  ASSERT_EQ(drawn.size(), 5u) << *log_;
  // The tapped design point in the world as the view was at the tap.
  const std::vector<double> tap = frameOf("a tap on the map");
  ASSERT_EQ(tap.size(), 5u) << *log_;
  EXPECT_NEAR(walk[0], tap[3] + kTapX, 1);
  EXPECT_NEAR(walk[1], tap[4] + kTapY, 1);
  if (drawn[0] <= kLastShot) {
    const Picture p = picture(int(drawn[0]));
    EXPECT_GT(p.count(int(drawn[1]), int(drawn[2]) - 40, 24, kTunic[0], kTunic[1], kTunic[2], 12),
              50);
  }
  EXPECT_TRUE(has("demo: the hero defeats the golem (3 of 3)"));
}

}  // namespace
