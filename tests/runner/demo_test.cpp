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

// Mean x of the pixels close to the hero's tint (60, 200, 255); -1 when there are none.
double heroX(const Picture& p) {
  double sum = 0;
  int n = 0;
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x) {
      const unsigned char* c = p.at(x, y);
      if (std::abs(c[0] - 60) < 12 && std::abs(c[1] - 200) < 12 && std::abs(c[2] - 255) < 12) {
        sum += x;
        ++n;
      }
    }
  return n > 50 ? sum / n : -1;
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
      "(0.5 s, 440 Hz) -> ",
      "bytes of AMR (AMR header)",
      "demo: slime appears at (300, 200) with 3 hp",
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
      "demo: net: 5 packets received; closing the connection",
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

  // Pictures of the window's size, far from black, with the hero moving right over the run.
  std::vector<double> hero;
  for (const char* name : {"frame-45.png", "frame-150.png", "last-frame.png"}) {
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
    hero.push_back(heroX(p));
  }
  EXPECT_GT(hero[0], 0);
  EXPECT_GT(hero[1], hero[0] + 100);
  EXPECT_GT(hero[2], hero[1] + 50);

  // The peer served its one client and is stopped.
  std::string port = testsupport::readFile(out + "/peer.port");
  ASSERT_FALSE(port.empty());
  EXPECT_NE(testsupport::readFile(out + "/peer.log").find("client 1 left"), std::string::npos);
  EXPECT_FALSE(canConnect(std::atoi(port.c_str())));
}

}  // namespace
