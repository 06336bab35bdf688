// The demo game as `scripts/demo.sh` runs it: demo/run.sh with this build, into a fresh output
// directory. Checks what a user of the demo sees: the printed steps, the saved progress and
// the screenshots, and that the game peer it started is gone afterwards.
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
      const bool lit = std::abs(c[0] - 60) < 12 && std::abs(c[1] - 200) < 12 && std::abs(c[2] - 255) < 12;
      const bool shaded = std::abs(c[0] - 35) < 12 && std::abs(c[1] - 118) < 12 && std::abs(c[2] - 170) < 12;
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

TEST(Demo, RunShowsEveryStepAndDrawsTheGame) {
  testsupport::TempDir dir;
  const std::string out = dir.file("out");
  const std::string log = dir.file("demo.log");
  ASSERT_EQ(runDemo(out, log), 0) << testsupport::readFile(log);
  const std::string text = testsupport::readFile(log);

  const std::vector<std::string> expected = {
      "demo: start: design size 1024x640, content scale 1.0",
      "demo: writable path: " + out + "/writable/",
      "demo: md5('riverrun') = 5620ABF1245C8101ED34B93B425482E5",
      "bytes of AMR (AMR header)",
      "demo: voice: sent ",
      "played back as WAV: ",
      "demo: the map: 5120 x 2560 in slices of 256, zone cells 60 x 30",
      "demo: slime appears at (700, 330) with 3 hp",
      "demo: slime enters the area of interest",
      "demo: golem leaves the area of interest",
      "demo: golem enters the area of interest",
      "demo: the hero steps into the safe zone",
      "demo: the hero steps into the old forest's shade",
      "demo: net: connected to the game peer: true",
      "demo: net: greeting 'welcome', client 1",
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
  };
  for (const std::string& line : expected) EXPECT_NE(text.find(line), std::string::npos) << line;
  std::size_t bells = 0;
  for (std::size_t at = 0; (at = text.find("the bell tolls", at)) != std::string::npos; ++at)
    ++bells;
  EXPECT_EQ(bells, 3u);
  EXPECT_EQ(text.find("LUA ERROR"), std::string::npos) << text;
  EXPECT_EQ(testsupport::readFile(out + "/writable/save.txt"), "defeated=3\nstrikes=11\n");

  // The way to the golem behind the wall passes its gate: a turning point just beyond the wall
  // (zone column 24) between rows 60 and 66. After the leg count the cells come in pairs.
  const std::vector<int> way = numbersAfter(text, "demo: path from (1064, 420) to (1764, 650)");
  ASSERT_GE(way.size(), 7u) << text;
  bool gate = false;
  for (std::size_t i = 1; i + 1 < way.size(); i += 2)
    gate = gate || (way[i] == 25 && way[i + 1] >= 60 && way[i + 1] <= 66);
  EXPECT_TRUE(gate) << text;

  // Pictures of the window's size, far from black, with the title in its place and the hero
  // drawn where the game says it is on its path (feet at the logged point, tunic above them).
  for (const char* name : {"map.png", "battle.png", "victory.png"}) {
    Picture p;
    ASSERT_TRUE(readPicture(out + "/" + name, &p)) << name;
    EXPECT_EQ(p.width, 1024u);
    EXPECT_EQ(p.height, 640u);
    std::size_t dark = 0;
    for (std::size_t i = 0; i < p.rgb.size(); i += 3)
      if (p.rgb[i] + p.rgb[i + 1] + p.rgb[i + 2] < 20) ++dark;
    EXPECT_LT(dark, p.rgb.size() / 3 / 100) << name;
    // The title's warm yellow somewhere in the top band.
    bool title = false;
    for (unsigned y = 10; y < 70 && !title; ++y)
      for (unsigned x = 300; x < 724 && !title; ++x) {
        const unsigned char* c = p.at(x, y);
        title = c[0] > 230 && c[1] > 200 && c[2] < 170;
      }
    EXPECT_TRUE(title) << name;
    // The menu button's magenta title in the top-right corner.
    int menu = 0;
    for (unsigned y = 20; y < 60; ++y)
      for (unsigned x = 880; x < 1010; ++x) {
        const unsigned char* c = p.at(x, y);
        menu += c[0] > 200 && c[1] < 110 && c[2] > 200;
      }
    EXPECT_GT(menu, 40) << name;
  }
  const struct {
    const char* picture;
    const char* log;
  } kHeroAt[] = {{"map.png", "demo: frame 45: hero at map"},
                 {"battle.png", "demo: frame 150: hero at map"}};
  for (const auto& c : kHeroAt) {
    const std::vector<int> at = numbersAfter(text, c.log);  // map x, y, drawn x, y
    ASSERT_EQ(at.size(), 4u) << c.log;
    Picture p;
    ASSERT_TRUE(readPicture(out + "/" + c.picture, &p));
    EXPECT_GT(heroPixels(p, at[2], at[3] - 40, 24), 50) << c.picture;
    EXPECT_LT(heroPixels(p, at[2] + 200, at[3] - 40, 24), 5) << c.picture;
  }
  // At frame 150 the hero walks through the old forest's shade: its ground beside him.
  {
    const std::vector<int> at = numbersAfter(text, "demo: frame 150: hero at map");
    ASSERT_EQ(at.size(), 4u);
    Picture p;
    ASSERT_TRUE(readPicture(out + "/battle.png", &p));
    const unsigned char* shade = p.at(unsigned(at[2] - 60), unsigned(at[3] - 10));
    EXPECT_TRUE(shade[0] < 50 && shade[1] > 55 && shade[1] < 80) << int(shade[1]);
  }

  // The voice message: the PCM the build made, its AMR and the WAV played back, each the size
  // the log names; the WAV holds every whole 20 ms frame of the PCM.
  const std::size_t pcm = testsupport::readFile(out + "/assets/sound/voice.pcm").size();
  const std::string amr = testsupport::readFile(out + "/writable/voice.amr");
  const std::string wav = testsupport::readFile(out + "/voice.wav");
  ASSERT_GT(pcm, 8000u);
  EXPECT_EQ(amr.compare(0, 6, "#!AMR\n"), 0);
  EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(wav.size(), 44 + pcm / 320 * 320);
  EXPECT_NE(text.find("demo: voice: " + std::to_string(pcm) + " bytes of PCM"), std::string::npos);
  EXPECT_NE(text.find("played back as WAV: " + std::to_string(wav.size()) + " bytes"),
            std::string::npos);

  // The contact sheet shows each screenshot with its caption, and the run's statistics.
  const std::string sheet = testsupport::readFile(out + "/index.html");
  for (const char* name : {"map.png", "battle.png", "victory.png"})
    EXPECT_NE(sheet.find(std::string("<img src=\"") + name), std::string::npos) << name;
  EXPECT_NE(sheet.find("<figcaption><b>map</b>"), std::string::npos);
  EXPECT_NE(sheet.find("riverrun: stats: 300 frames"), std::string::npos);
  EXPECT_NE(sheet.find("draw calls per frame"), std::string::npos);

  // The peer served its one client and is stopped.
  std::string port = testsupport::readFile(out + "/peer.port");
  ASSERT_FALSE(port.empty());
  EXPECT_NE(testsupport::readFile(out + "/peer.log").find("client 1 left"), std::string::npos);
  EXPECT_FALSE(canConnect(std::atoi(port.c_str())));
}

}  // namespace
