// The demo game as `scripts/demo.sh` runs it: demo/run.sh with this build, into a fresh output
// directory (one run for the whole suite). Checks what a user of the demo sees: the update's
// start-up screen, the login, the map, the printed steps, the saved progress and the
// screenshots, and that the helpers it started are gone afterwards.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;  // top row first
  const unsigned char* at(unsigned x, unsigned y) const { return &rgb[(y * width + x) * 3]; }
};

bool readPicture(const std::string& path, Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = image.width;
  out->height = image.height;
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Pixels of the hero's tunic (60, 200, 255), or of the tunic in the shade (tinted 150, 150,
// 170), within a box round (x, y).
int heroPixels(const Picture& p, int x, int y, int half) {
  int n = 0;
  for (int py = std::max(0, y - half); py < std::min(int(p.height), y + half); ++py)
    for (int px = std::max(0, x - half); px < std::min(int(p.width), x + half); ++px) {
      const unsigned char* c = p.at(unsigned(px), unsigned(py));
      const bool lit =
          std::abs(c[0] - 60) < 12 && std::abs(c[1] - 200) < 12 && std::abs(c[2] - 255) < 12;
      const bool shaded =
          std::abs(c[0] - 35) < 12 && std::abs(c[1] - 118) < 12 && std::abs(c[2] - 170) < 12;
      if (lit || shaded) ++n;
    }
  return n;
}

// The numbers of the first line starting with `prefix` (every run of digits after it).
std::vector<int> numbersAfter(const std::string& text, const std::string& prefix) {
  std::vector<int> out;
  std::size_t at = text.find(prefix);
  if (at == std::string::npos) return out;
  std::size_t end = text.find('\n', at);
  for (std::size_t i = at + prefix.size(); i < end;) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      std::size_t used = 0;
      out.push_back(std::stoi(text.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  return out;
}

int runDemo(const std::string& out_dir, const std::string& log) {
  std::string script = std::string(RR_SOURCE_DIR) + "/demo/run.sh";
  std::string build = RR_BINARY_DIR;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    unsetenv("RR_UPDATE_URL");
    execl("/bin/bash", "bash", script.c_str(), build.c_str(), out_dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool canConnect(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<unsigned short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Pixels within `tolerance` of colour c in the box [x0, x1) x [y0, y1) (top-left origin).
int colourPixels(const Picture& p, int x0, int y0, int x1, int y1, const int c[3], int tolerance) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(int(p.height), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(int(p.width), x1); ++x) {
      const unsigned char* q = p.at(unsigned(x), unsigned(y));
      n += std::abs(q[0] - c[0]) <= tolerance && std::abs(q[1] - c[1]) <= tolerance &&
           std::abs(q[2] - c[2]) <= tolerance;
    }
  return n;
}

// The first number after `prefix` read as a real, or -1.
double realAfter(const std::string& text, const std::string& prefix) {
  std::size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + prefix.size());
}

const int kTitle[3] = {255, 230, 140};     // the screens' title
const int kBarFill[3] = {70, 210, 110};    // the progress bar's filled part
const int kGreeting[3] = {124, 255, 176};  // the login screen's greeting
const int kBanner[3] = {170, 40, 50};      // the update's banner cloth
const int kCaption[3] = {232, 228, 216};   // the screens' captions

// One run of the demo for every test of the suite.
class DemoRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    out_ = dir_->file("out");
    const std::string log = dir_->file("demo.log");
    status_ = runDemo(out_, log);
    text_ = testsupport::readFile(log);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << text_; }
  static Picture picture(const std::string& name) {
    Picture p;
    EXPECT_TRUE(readPicture(out_ + "/" + name, &p)) << name;
    return p;
  }
  static bool logged(const std::string& line) { return text_.find(line) != std::string::npos; }

  static testsupport::TempDir* dir_;
  static std::string out_;
  static std::string text_;
  static int status_;
};
testsupport::TempDir* DemoRun::dir_ = nullptr;
std::string DemoRun::out_;
std::string DemoRun::text_;
int DemoRun::status_ = -1;

TEST_F(DemoRun, TheUpdateBringsItsScriptAndBannerWhileItsScreenShowsTheProgress) {
  for (const char* line :
       {"update: published patch 1", "update: pack 1 of 1:", "update: news board (patch copy)",
        "update: finished", "update: server stopped",
        "demo: login: the banner from the update waves (sprite/banner.csprite)"})
    EXPECT_TRUE(logged(line)) << line;
  // The screenshot was taken with the bar part way; the log says how far.
  const double part = realAfter(text_, "update: screen: screenshot at ");
  ASSERT_GE(part, 0.3) << text_;
  ASSERT_LE(part, 0.8);
  Picture p = picture("update.png");
  ASSERT_EQ(p.width, 1024u);
  ASSERT_EQ(p.height, 640u);
  // The title centred near the top (y 560 up from the bottom), nothing of it lower down.
  EXPECT_GT(colourPixels(p, 400, 50, 624, 110, kTitle, 30), 300);
  EXPECT_LT(colourPixels(p, 0, 200, 1024, 640, kTitle, 30), 20);
  // The bar (560 wide, centred at 512, y 340 up): filled from its left end as far as the log
  // says, and not beyond.
  int filled = 0;
  for (unsigned x = 232; x < 792; ++x) {
    const unsigned char* c = p.at(x, 302);
    if (std::abs(c[0] - kBarFill[0]) < 20 && std::abs(c[1] - kBarFill[1]) < 20 &&
        std::abs(c[2] - kBarFill[2]) < 20)
      ++filled;
  }
  EXPECT_NEAR(filled / 554.0, part, 0.04) << filled;
  EXPECT_EQ(colourPixels(p, 232 + int(554 * part) + 30, 292, 792, 310, kBarFill, 20), 0);
  // Readable text: the step above the bar, the files and the speed below it, the news panel.
  EXPECT_GT(colourPixels(p, 262, 245, 762, 275, kCaption, 24), 150);
  EXPECT_GT(colourPixels(p, 262, 325, 762, 380, kCaption, 90), 150);
  EXPECT_GT(colourPixels(p, 212, 470, 812, 570, kCaption, 60), 150);
}

TEST_F(DemoRun, TheLoginScreenConnectsAndShowsTheGreeting) {
  for (const char* line :
       {"demo: login: connect tapped without a name", "demo: login: name entered: 'Aria'",
        "demo: login: server Highlands chosen",
        "demo: login: connect tapped: server Highlands, name 'Aria'",
        "demo: net: connected to the game peer: true", "demo: net: greeting 'welcome', client 1",
        "demo: login: greeting shown: welcome, Aria! (Highlands, traveller #1)",
        "demo: entering the map as Aria on Highlands"})
    EXPECT_TRUE(logged(line)) << line;
  // The map comes only after the greeting.
  EXPECT_LT(text_.find("demo: login: greeting shown"), text_.find("demo: entering the map"));
  EXPECT_LT(text_.find("demo: entering the map"), text_.find("demo: the map: "));
  Picture p = picture("login.png");
  ASSERT_EQ(p.width, 1024u);
  EXPECT_GT(colourPixels(p, 250, 430, 774, 462, kGreeting, 30), 200);  // y 195 up
  EXPECT_GT(colourPixels(p, 332, 100, 692, 172, kBanner, 12), 8000);   // the update's banner
  const int white[3] = {255, 255, 255};
  EXPECT_GT(colourPixels(p, 400, 280, 690, 312, white, 40), 60);  // the typed name in its box
  EXPECT_GT(colourPixels(p, 400, 35, 624, 100, kTitle, 30), 300);
}

TEST_F(DemoRun, TheMapPlaysAsBeforeAfterTheLogin) {
  const std::vector<std::string> expected = {
      "demo: start: design size 1024x640, content scale 1.0",
      "demo: writable path: " + out_ + "/writable/",
      "demo: md5('riverrun') = 5620ABF1245C8101ED34B93B425482E5",
      "bytes of AMR (AMR header)",
      "demo: voice: sent ",
      "played back as WAV: ",
      "demo: the map: 5120 x 2560 in slices of 256, zone cells 60 x 30",
      "demo: slime appears at (700, 330) with 3 hp",
      "demo: slime enters the area of interest",
      "demo: golem enters the area of interest",
      "demo: slime leaves the area of interest",  // fallen, and left behind by the camera
      "demo: the hero steps into the safe zone",
      "demo: the hero steps into the old forest's shade",
      "demo: net: packet 1000 'burst 0'",
      "demo: net: packet 1002 'burst 2'",
      "demo: net: echo 'hello from the demo' 42",
      "demo: network changed to type 1",
      "demo: game paused (background)",
      "demo: game resumed (foreground)",
      "demo: a cool breeze blows (timer quest after 0.5 s)",
      "demo: the hero defeats the golem (3 of 3)",
      "demo: all monsters defeated at t=",
      "demo: net: chat line 'The slime is down!'",
      "demo: net: chat line 'Victory! The road to the harbour is clear.'",
      "demo: net: 9 packets received; closing the connection",
      "demo: stop after ",
      "demo: hud: menu pressed",
      "demo: hud: tab map selected (bag selected: false)",
      "demo: hud: link 5 to map",
      "demo: hud: spell pressed",
  };
  for (const std::string& line : expected) EXPECT_TRUE(logged(line)) << line;
  std::size_t bells = 0;
  for (std::size_t at = 0; (at = text_.find("the bell tolls", at)) != std::string::npos; ++at)
    ++bells;
  EXPECT_EQ(bells, 3u);
  EXPECT_FALSE(logged("LUA ERROR")) << text_;
  EXPECT_FALSE(logged("no screenshot")) << text_;
  EXPECT_EQ(testsupport::readFile(out_ + "/writable/save.txt"), "defeated=3\nstrikes=11\n");

  // The way to the golem behind the wall passes its gate: a turning point just beyond the wall
  // (zone column 24) between rows 60 and 66. After the leg count the cells come in pairs.
  const std::vector<int> way = numbersAfter(text_, "demo: path from (1064, 420) to (1764, 650)");
  ASSERT_GE(way.size(), 7u) << text_;
  bool gate = false;
  for (std::size_t i = 1; i + 1 < way.size(); i += 2)
    gate = gate || (way[i] == 25 && way[i + 1] >= 60 && way[i + 1] <= 66);
  EXPECT_TRUE(gate) << text_;

  // Pictures of the window's size, far from black, with the title in its place and the menu
  // button's magenta title in the top-right corner.
  for (const char* name :
       {"map.png", "battle.png", "spell.png", "3d.png", "chat.png", "victory.png"}) {
    Picture p = picture(name);
    EXPECT_EQ(p.width, 1024u);
    EXPECT_EQ(p.height, 640u);
    std::size_t dark = 0;
    for (std::size_t i = 0; i < p.rgb.size(); i += 3)
      if (p.rgb[i] + p.rgb[i + 1] + p.rgb[i + 2] < 20) ++dark;
    EXPECT_LT(dark, p.rgb.size() / 3 / 100) << name;
    bool title = false;
    for (unsigned y = 10; y < 70 && !title; ++y)
      for (unsigned x = 300; x < 724 && !title; ++x) {
        const unsigned char* c = p.at(x, y);
        title = c[0] > 230 && c[1] > 200 && c[2] < 170;
      }
    EXPECT_TRUE(title) << name;
    int menu = 0;
    for (unsigned y = 20; y < 60; ++y)
      for (unsigned x = 880; x < 1010; ++x) {
        const unsigned char* c = p.at(x, y);
        menu += c[0] > 200 && c[1] < 110 && c[2] > 200;
      }
    EXPECT_GT(menu, 40) << name;
  }
  // The hero drawn where the game says it is on its path (feet at the logged point, tunic
  // above them), at each screenshot of the map that the game reports.
  const struct {
    const char* picture;
    const char* log;
  } kHeroAt[] = {{"map.png", "demo: frame 110: hero at map"},
                 {"battle.png", "demo: frame 215: hero at map"},
                 {"spell.png", "demo: frame 285: hero at map"}};
  for (const auto& c : kHeroAt) {
    const std::vector<int> at = numbersAfter(text_, c.log);  // map x, y, drawn x, y
    ASSERT_EQ(at.size(), 4u) << c.log;
    Picture p = picture(c.picture);
    EXPECT_GT(heroPixels(p, at[2], at[3] - 40, 24), 50) << c.picture;
    EXPECT_LT(heroPixels(p, at[2] + 200, at[3] - 40, 24), 5) << c.picture;
  }
}

// The map side's contract: a tap on the map walks the hero there, the HUD's Spell button casts.
TEST_F(DemoRun, AMapTapWalksTheHeroAndTheSpellButtonCasts) {
  // A world without the spell (the map's half of the game before it has one) says so when the
  // button is tapped; there is nothing of the contract to check then.
  if (logged("demo: hud: spell pressed; the hero has no spell yet"))
    GTEST_SKIP() << "demo.world offers no castSpell yet";
  EXPECT_TRUE(logged("world: walking to "));
  EXPECT_TRUE(logged("world: spell cast at "));
  EXPECT_TRUE(logged("demo: hud: spell pressed: cast"));
}

TEST_F(DemoRun, VoiceContactSheetAndHelpers) {
  // The voice message: the PCM the build made, its AMR and the WAV played back, each the size
  // the log names; the WAV holds every whole 20 ms frame of the PCM.
  const std::size_t pcm = testsupport::readFile(out_ + "/assets/sound/voice.pcm").size();
  const std::string amr = testsupport::readFile(out_ + "/writable/voice.amr");
  const std::string wav = testsupport::readFile(out_ + "/voice.wav");
  ASSERT_GT(pcm, 8000u);
  EXPECT_EQ(amr.compare(0, 6, "#!AMR\n"), 0);
  EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(wav.size(), 44 + pcm / 320 * 320);
  EXPECT_TRUE(logged("demo: voice: " + std::to_string(pcm) + " bytes of PCM"));
  EXPECT_TRUE(logged("played back as WAV: " + std::to_string(wav.size()) + " bytes"));

  // The contact sheet shows each screenshot with its caption, and the run's statistics.
  const std::string sheet = testsupport::readFile(out_ + "/index.html");
  for (const char* name : {"update", "login", "map", "battle", "spell", "3d", "chat", "victory"}) {
    EXPECT_NE(sheet.find(std::string("<img src=\"") + name + ".png"), std::string::npos) << name;
    EXPECT_NE(sheet.find(std::string("<figcaption><b>") + name + "</b>"), std::string::npos)
        << name;
  }
  EXPECT_NE(sheet.find("riverrun: stats: 420 frames"), std::string::npos);
  EXPECT_NE(sheet.find("draw calls per frame"), std::string::npos);
  EXPECT_NE(sheet.find("<th>texture memory</th><td>"), std::string::npos);
  EXPECT_NE(sheet.find("<th>frame time p50 / p99</th>"), std::string::npos);

  // The peer served its one client and is stopped.
  std::string port = testsupport::readFile(out_ + "/peer.port");
  ASSERT_FALSE(port.empty());
  EXPECT_NE(testsupport::readFile(out_ + "/peer.log").find("client 1 left"), std::string::npos);
  EXPECT_FALSE(canConnect(std::atoi(port.c_str())));
}

}  // namespace
