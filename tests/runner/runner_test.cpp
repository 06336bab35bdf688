// End-to-end: build/bin/riverrun run as the device would run the game, with small assets
// directories whose main script records every life-cycle call in a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// What one finished child left behind. runRunner fills it only after waitpid returns, so both
// texts are complete; -1 is a value no finished process gives.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string runnerPath() {
  // RR_RIVERRUN points the suite at another build of the program.
  if (const char* p = std::getenv("RR_RIVERRUN")) return p;
  return std::string(RR_BINARY_DIR) + "/bin/riverrun";
}

// Runs the program once to its end. The child writes its output to files in dir instead of pipes,
// so the parent can simply wait and read afterwards without having to drain anything. Both files
// are truncated on each call, so a test may run the program several times in one directory, as
// long as it looks at one result before the next run.
Outcome runRunner(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
  Outcome r;
  std::string out_path = dir.file("stdout.txt"), err_path = dir.file("stderr.txt");
  std::string events = dir.file("events.txt");
  std::string bin = runnerPath();
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // Set in the child only, so the test process keeps its own environment. The recorder script
    // finds its output file through this variable.
    setenv("RR_EVENTS", events.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    // The pointers refer to the strings in args and bin, which stay alive until execv replaces the
    // process image. execv needs the array to end in a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // Reached only when execv failed. _exit leaves out the exit handlers and stdio buffers copied
    // from the test process, and 127 stands apart from the 0, 1, 2 and 3 that the tests expect.
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A crash becomes a number too: signal 11 gives 139, so a test that expects a small exit status
  // fails on it visibly.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = testsupport::readFile(out_path);
  r.err = testsupport::readFile(err_path);
  return r;
}

// A final newline adds no extra entry: "a\nb\n" gives two lines and an empty text gives none.
// Empty lines in the middle are kept and counted.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) v.push_back(line);
  return v;
}

// Records "Start", "Update <time> <delta>", "Deactive", "BeforeActive", "OnNetworkChange <t>"
// and "Stop" in $RR_EVENTS.
const char* kRecorder = R"(
local out = assert(io.open(os.getenv("RR_EVENTS"), "w"))
local function rec(s) out:write(s, "\n") out:flush() end
function Start() rec("Start") end
function Update(t, dt) rec(string.format("Update %.9g %.9g", t, dt)) end
function Deactive() rec("Deactive") end
function BeforeActive() rec("BeforeActive") end
function OnNetworkChange(ty) rec("OnNetworkChange " .. ty) end
function Stop() rec("Stop") end
)";

// googletest builds a new fixture for every test, so each test starts with its own temporary
// directory and no events or assets from another one.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { assets = dir.file("assets"); }
  void writeMain(const std::string& text) {
    testsupport::writeFile(assets + "/scripts/main.lua", text);
  }
  // Puts the test's assets and writable directories in front of the given flags. Tests that need
  // other values for these two, or none, call runRunner directly.
  Outcome run(std::vector<std::string> args) {
    std::vector<std::string> all = {"--assets", assets, "--writable", dir.file("writable")};
    all.insert(all.end(), args.begin(), args.end());
    return runRunner(dir, all);
  }
  // Reads the file anew on each call, so it shows the latest run: the recorder opens it with "w"
  // and thereby drops what an earlier run in the same directory wrote.
  std::vector<std::string> events() { return lines(testsupport::readFile(dir.file("events.txt"))); }
  // The event names alone (the Update arguments dropped).
  std::vector<std::string> names() {
    std::vector<std::string> v;
    // "Update 0.25 0.0166666675" becomes "Update". For "Stop" find returns npos, and substr then
    // keeps the whole line.
    for (const std::string& e : events()) v.push_back(e.substr(0, e.find(' ')));
    return v;
  }
  testsupport::TempDir dir;
  std::string assets;
};

// Must keep the same "%.9g" as the recorder's Update line. Nine significant digits tell any two
// floats apart, so comparing the texts compares the exact float values; 0.2f, for example, prints
// as 0.200000003.
std::string fmt(double v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.9g", v);
  return buf;
}

TEST_F(RunnerTest, StartUpdateEveryFrameThenStopAndExitZero) {
  writeMain(kRecorder);
  Outcome r = run({"--frames", "3", "--fixed-dt", "0.25"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A 0.25 s frame reaches the script as 1/60 s; the engine clock still moves by 0.25.
  const std::string d = fmt(double(0.016666668f));
  // 0.25, 0.5 and 0.75 are exact in binary and can stand as plain literals; only the delta has to
  // go through fmt.
  EXPECT_EQ(events(), (std::vector<std::string>{"Start", "Update 0.25 " + d, "Update 0.5 " + d,
                                                "Update 0.75 " + d, "Stop"}));
  // The start-up log line shows that log output also reaches stdout, which later tests rely on
  // when they search r.out for script errors.
  EXPECT_NE(r.out.find("riverrun_app_init"), std::string::npos);
}

TEST_F(RunnerTest, DeltaOfExactlyTheLimitPassesUnchanged) {
  writeMain(kRecorder);
  // 0.2 is the largest delta that is passed on as it is; the 0.25 of the test above was already
  // replaced. Together the two pin the comparison as inclusive.
  Outcome r = run({"--frames", "2", "--fixed-dt", "0.2"});
  EXPECT_EQ(r.status, 0);
  // Start, two updates and Stop. This is an ASSERT because the next line indexes the list.
  ASSERT_EQ(events().size(), 4u);
  EXPECT_EQ(events()[1], "Update " + fmt(double(0.2f)) + " " + fmt(double(0.2f)));
}

TEST_F(RunnerTest, ZeroFixedDeltaSkipsEveryFrame) {
  writeMain(kRecorder);
  Outcome r = run({"--frames", "4", "--fixed-dt", "0"});
  EXPECT_EQ(r.status, 0);
  // A frame with a zero delta calls no Update, yet Start and Stop still frame the run and the four
  // frames still count towards its end.
  EXPECT_EQ(names(), (std::vector<std::string>{"Start", "Stop"}));
}

TEST_F(RunnerTest, BackgroundForegroundAndNetworkChangesArriveAtTheirFrames) {
  writeMain(kRecorder);
  // Frame by frame: 1 and 2 update, 3 goes to the background, 4 brings network type 2, 6 returns,
  // 7 updates, 8 brings type 7 and then updates, 9 updates. The change at frame 4 shows that
  // network events get through while updates are held back.
  Outcome r = run({"--frames", "9", "--fixed-dt", "0.01", "--background-at", "3", "--foreground-at",
               "6", "--network-change", "4:2", "--network-change", "8:7"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Frames 3-5 are in the background; frame 6 brings the game back and is the restarted
  // loop's zero-delta frame, so updates resume at frame 7.
  EXPECT_EQ(names(), (std::vector<std::string>{"Start", "Update", "Update", "Deactive",
                                               "OnNetworkChange", "BeforeActive", "Update",
                                               "OnNetworkChange", "Update", "Update", "Stop"}));
  std::vector<std::string> ev = events();
  // The indexes follow the list above: 4 is the change during the background, 6 the first update
  // after the return, 7 the change at frame 8.
  EXPECT_EQ(ev[4], "OnNetworkChange 2");
  EXPECT_EQ(ev[7], "OnNetworkChange 7");
  // Seven frames of 0.01 give 0.07, although frames 3 to 6 called no Update. The delta is still a
  // single frame, so the pause does not reach the script as one big step.
  EXPECT_EQ(ev[6], "Update " + fmt(double(0.07f)) + " " + fmt(double(0.01f)));  // the clock ran on
}

// --pace ticks a headless run with a fixed delta at the display's 60 a second: 30 frames take
// at least 29 of its intervals, and every frame still runs.
TEST_F(RunnerTest, PaceTicksAHeadlessRunAtTheDisplayRate) {
  writeMain(kRecorder);
  timeval before{}, after{};
  gettimeofday(&before, nullptr);
  // With a fixed delta the game clock is independent of real time, so only --pace makes the run
  // last. The measured span also holds process start and exit, which can only lengthen it.
  Outcome r = run({"--frames", "30", "--fixed-dt", "0.02", "--pace", "--size", "64x64"});
  gettimeofday(&after, nullptr);
  EXPECT_EQ(r.status, 0) << r.err;
  // Start, 30 updates and Stop.
  EXPECT_EQ(names().size(), 32u);
  // Thirty frames have 29 gaps between them: 29 / 60 is about 0.483 s. Only a lower bound is
  // checked, so a slow machine cannot fail this.
  EXPECT_GE(double(after.tv_sec - before.tv_sec) + (after.tv_usec - before.tv_usec) / 1e6,
            29.0 / 60.0);
}

TEST_F(RunnerTest, MeasuredTimeRunsWithoutAFixedDelta) {
  writeMain(kRecorder);
  Outcome r = run({"--frames", "5"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> n = names();
  // Real deltas vary and a zero one skips its update, so the number of updates is left open:
  // Start, at least one Update and Stop.
  ASSERT_GE(n.size(), 3u);
  EXPECT_EQ(n.front(), "Start");
  EXPECT_EQ(n.back(), "Stop");
  // Written as i + 1 < size, not i < size - 1, so the unsigned arithmetic cannot wrap.
  for (std::size_t i = 1; i + 1 < n.size(); ++i) EXPECT_EQ(n[i], "Update");
}

TEST_F(RunnerTest, BadFlagsGiveAOneLineUsageErrorAndStatusTwo) {
  writeMain(kRecorder);
  // Each entry is one way to be wrong: no number, a negative count, a size without its second
  // part, a zero width, a frame without a path, a frame without a network type, frame 0, an
  // unknown flag, and a flag whose value is missing because the arguments end there.
  const std::vector<std::vector<std::string>> cases = {
      {"--frames", "abc"},     {"--frames", "-1"},        {"--fixed-dt", "x"},
      {"--size", "100"},       {"--size", "0x10"},        {"--screenshot-at", "foo"},
      {"--network-change", "3"}, {"--background-at", "0"}, {"--bogus"},
      {"--frames"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c);
    // Names the flag in failure messages, since all cases share the same checks.
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("usage: riverrun"), std::string::npos);
  }
  // Goes round run(), which would supply --assets; leaving it out counts as a usage error as well.
  Outcome no_assets = runRunner(dir, {"--frames", "1"});
  EXPECT_EQ(no_assets.status, 2);
  EXPECT_EQ(lines(no_assets.err).size(), 1u);
}

TEST_F(RunnerTest, MissingAssetsDirectoryIsAClearErrorWithStatusTwo) {
  Outcome r = runRunner(dir, {"--assets", dir.file("nowhere"), "--frames", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("assets directory not found"), std::string::npos) << r.err;
}

TEST_F(RunnerTest, FailingOrMissingMainScriptIsLoggedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    const char* main;  // null: no main script at all
    const char* expect_in_log;
  } cases[] = {
      {"syntax error", "function Start( print('x') end", "[LUA ERROR]"},
      {"error at load", "error('main failed on purpose')", "main failed on purpose"},
      {"missing", nullptr, "scripts/main.lua"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so that the case without a script cannot pick up the main.lua of
    // the one before.
    testsupport::TempDir own;
    std::string a = own.file("assets");
    if (c.main) {
      testsupport::writeFile(a + "/scripts/main.lua", c.main);
    } else {
      // An unrelated file still creates the assets directory. Without it the run would stop with
      // status 2 for a missing directory and never get as far as the missing script.
      testsupport::writeFile(a + "/readme.txt", "no scripts here");
    }
    Outcome r = runRunner(own, {"--assets", a, "--writable", own.file("w"), "--frames", "3",
                            "--fixed-dt", "0.02"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.expect_in_log), std::string::npos) << r.out;
    // Every frame still runs: each reports the missing "Update".
    std::size_t reports = 0;
    for (const std::string& l : lines(r.out))
      if (l.find("[LUA ERROR]") != std::string::npos && l.find("Update") != std::string::npos)
        ++reports;
    // Three frames, three reports. A line counts only if it holds both texts, so the load error
    // itself is not mistaken for one of them.
    EXPECT_EQ(reports, 3u) << r.out;
  }
}

TEST_F(RunnerTest, ScriptErrorInUpdateEveryFrameKeepsRunning) {
  // The later definition replaces the recorder's global Update, while its Start and Stop stay and
  // go on recording.
  writeMain(std::string(kRecorder) + "\nfunction Update() error('update broke') end\n");
  Outcome r = run({"--frames", "4", "--fixed-dt", "0.02"});
  EXPECT_EQ(r.status, 0);
  std::size_t reports = 0;
  for (const std::string& l : lines(r.out))
    if (l.find("update broke") != std::string::npos) ++reports;
  // One report for each of the four frames: a failed call neither ends the loop nor keeps the next
  // frame from calling Update again.
  EXPECT_EQ(reports, 4u);
  EXPECT_EQ(names(), (std::vector<std::string>{"Start", "Stop"}));
}

TEST_F(RunnerTest, OsExitEndsTheProcessWithItsStatus) {
  // The text is appended to the recorder and forms one chunk with it. n reaches 2 in the second
  // update, so the process leaves long before its ten frames are over.
  writeMain(std::string(kRecorder) +
            "\nlocal n = 0\nfunction Update() n = n + 1 if n == 2 then os.exit(3) end end\n");
  Outcome r = run({"--frames", "10", "--fixed-dt", "0.02"});
  EXPECT_EQ(r.status, 3);
  // No "Stop": os.exit ends the process at once, without the closing life-cycle call.
  EXPECT_EQ(names(), (std::vector<std::string>{"Start"}));
}

TEST_F(RunnerTest, ScreenshotsAreFrameSizedPngs) {
  writeMain(kRecorder);
  std::string last = dir.file("last.png"), second = dir.file("second.png");
  // One run writes two pictures: --screenshot takes a bare path, while --screenshot-at takes the
  // frame number and the path joined by a colon.
  Outcome r = run({"--frames", "3", "--fixed-dt", "0.02", "--size", "160x96", "--screenshot", last,
               "--screenshot-at", "2:" + second});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& path : {last, second}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // libpng checks the version field, so it is set before this call. Beginning the read parses
    // only the header, which is enough for the size; png_image_free then releases the unfinished
    // read.
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    EXPECT_EQ(image.width, 160u);
    EXPECT_EQ(image.height, 96u);
    png_image_free(&image);
  }
  // No frame drawn at all still leaves a picture of the frame size.
  std::string none = dir.file("none.png");
  EXPECT_EQ(run({"--frames", "0", "--size", "160x96", "--screenshot", none}).status, 0);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, none.c_str()));
  EXPECT_EQ(image.width, 160u);
  png_image_free(&image);
  Outcome bad =
      run({"--frames", "1", "--fixed-dt", "0.02", "--screenshot", dir.file("no/dir/x.png")});
  // The directory no/dir does not exist. A picture that cannot be written gives status 1, apart
  // from the 2 for wrong arguments.
  EXPECT_EQ(bad.status, 1);
}

TEST_F(RunnerTest, InputFileIsCheckedLineByLine) {
  writeMain(kRecorder);
  std::string good = dir.file("good.txt");
  // Comment lines and blank lines are accepted between the events; the number in front of each
  // event is its frame.
  testsupport::writeFile(good, "# a tap\n1 down 10 20\n2 move 12 22\n\n3 up 12 22\n");
  EXPECT_EQ(run({"--frames", "3", "--fixed-dt", "0.02", "--input", good}).status, 0);
  std::string bad = dir.file("bad.txt");
  testsupport::writeFile(bad, "1 down 10 20\n2 press 1 1\n");
  Outcome r = run({"--frames", "3", "--input", bad});
  EXPECT_EQ(r.status, 2);
  // "press" is no known action. The error gives the line within the input file, here 2, with the
  // valid first line counted.
  EXPECT_NE(r.err.find(":2:"), std::string::npos) << r.err;
  EXPECT_EQ(run({"--frames", "3", "--input", dir.file("none.txt")}).status, 2);
}

TEST_F(RunnerTest, WritableDirectoryIsCreatedAndHoldsTheLog) {
  writeMain(kRecorder);
  std::string writable = dir.file("deep/update/root");
  // Calls runRunner directly because run() already passes a --writable of its own. None of the
  // three directory levels exists beforehand.
  Outcome r = runRunner(dir, {"--assets", assets, "--writable", writable, "--frames", "1",
                          "--fixed-dt", "0.02", "--stats"});
  EXPECT_EQ(r.status, 0);
  std::string log = testsupport::readFile(writable + "/log.txt");
  EXPECT_NE(log.find("riverrun_app_init"), std::string::npos);
  EXPECT_NE(r.out.find("riverrun: stats: 1 frames"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, StatsTellTheDrawCallsAndVerticesOfTheDrawnFrames) {
  // Two colour layers share a material: one batch of eight vertices a frame.
  writeMain(R"(
function Start()
  local scene = engine.Scene:create()
  scene:addChild(engine.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 10, 10))
  scene:addChild(engine.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, 10, 10))
  engine.Director:getInstance():runWithScene(scene)
end
)");
  Outcome r = run({"--frames", "3", "--fixed-dt", "0.02", "--stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each layer is a quad of four vertices, so two of them in one batch make eight vertices in one
  // draw call. Last, mean and max agree because the scene stays the same in every frame.
  EXPECT_NE(r.out.find("riverrun: stats: draw calls per frame: last 1 mean 1.0 max 1; vertices "
                       "per frame: last 8 mean 8.0 max 8"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("riverrun: stats: frame time without GL calls ms: p50 "), std::string::npos)
      << r.out;
  // --stats alone must not print the per-call lines, which belong to --draw-breakdown.
  EXPECT_EQ(r.out.find("riverrun: draws:"), std::string::npos);
  // The breakdown: each drawn frame's calls one by one.
  r = run({"--frames", "2", "--fixed-dt", "0.02", "--draw-breakdown"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t at = r.out.find("riverrun: draws: frame 2: 1 calls, ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The search starts at frame 2's heading, so a matching line from frame 1 cannot satisfy it. The
  // v8 agrees with the eight vertices in the statistics above.
  EXPECT_NE(r.out.find(" ms: q0 quads tex 0 ShaderPositionColor x2 v8\n", at), std::string::npos)
      << r.out;
}

TEST_F(RunnerTest, StatsTellTheTextureMemoryOfTheDrawnFrames) {
  // One 256 x 256 RGBA picture: a quarter MiB of texture memory while it is shown.
  std::vector<unsigned char> rgba(256 * 256 * 4, 200);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 256;
  image.height = 256;
  image.format = PNG_FORMAT_RGBA;
  testsupport::writeFile(assets + "/pics/square.png", "");  // makes the directory
  // libpng creates no directories, hence the empty file written first, which this call overwrites.
  // A row stride of 0 means tightly packed rows.
  ASSERT_TRUE(png_image_write_to_file(&image, (assets + "/pics/square.png").c_str(), 0, rgba.data(),
                                      0, nullptr));
  writeMain(R"(
function Start()
  local scene = engine.Scene:create()
  scene:addChild(engine.Sprite:create("pics/square.png"))
  engine.Director:getInstance():runWithScene(scene)
end
)");
  Outcome r = run({"--frames", "2", "--fixed-dt", "0.02", "--stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 256 x 256 x 4 bytes are 262144, exactly 0.25 MiB.
  EXPECT_NE(r.out.find("riverrun: stats: texture memory: last 0.25 MiB max 0.25 MiB"),
            std::string::npos)
      << r.out;
}

TEST_F(RunnerTest, ScriptsAskForAScreenshotOfTheNextFrame) {
  // The path is pasted into a single-quoted Lua string, so it must hold no quote or backslash.
  writeMain("SHOT = '" + dir.file("shot.png") + "'\n" + R"(
function Start()
  local scene = engine.Scene:create()
  scene:addChild(engine.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 1024, 640))
  engine.Director:getInstance():runWithScene(scene)
end
function Update()
  if engine.Director:getInstance():getTotalFrames() == 2 then
    engine.Director:getInstance():requestScreenshot(SHOT)
    engine.Director:getInstance():requestScreenshot("/nonexistent/dir/x.png")
  end
end
)");
  Outcome r = run({"--frames", "4", "--fixed-dt", "0.02"});
  // The second request cannot be written, yet the run ends with 0: a failed request from a script
  // is only logged, unlike a failed --screenshot.
  EXPECT_EQ(r.status, 0) << r.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("shot.png").c_str()));
  // Set before PNG_IMAGE_SIZE, which computes the buffer size from the format: three bytes a pixel
  // here. png_image_finish_read releases the image itself, so no png_image_free follows.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(image.width, 1024u);
  // The first pixel is red only if the scene was really drawn into the picture.
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_NE((r.out + r.err).find("screenshot /nonexistent/dir/x.png could not be written"),
            std::string::npos)
      << r.out << r.err;
}

// The X11 window path, on a private X server when one can be started.
TEST_F(RunnerTest, WindowModeRunsInAnX11Window) {
  const char* xvfb = "/usr/bin/Xvfb";
  if (access(xvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb here";
  // Display numbers 200 to 699, taken from the process id so that suites running side by side
  // seldom meet: pid 1234 gives ":434".
  std::string display = ":" + std::to_string(200 + getpid() % 500);
  pid_t server = fork();
  if (server == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(xvfb, xvfb, display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
  struct stat st;
  // Waits for the server's socket, at most 100 times 50 ms, or five seconds. If it never appears,
  // the run below fails with its own output.
  for (int i = 0; i < 100 && stat(socket.c_str(), &st) != 0; ++i) usleep(50000);
  writeMain(kRecorder);
  // Set in this process because the forked runner inherits its environment; it is removed again
  // after each run.
  setenv("DISPLAY", display.c_str(), 1);
  std::string shot = dir.file("window.png");
  Outcome r = run({"--window", "--frames", "3", "--fixed-dt", "0.02", "--size", "200x120",
                   "--screenshot", shot});
  unsetenv("DISPLAY");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(names(), (std::vector<std::string>{"Start", "Update", "Update", "Update", "Stop"}));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str()));
  EXPECT_EQ(image.width, 200u);
  EXPECT_EQ(image.height, 120u);
  png_image_free(&image);

  // A window was once drawn uncapped (about 146 frames a second under Xvfb): 30 frames paced
  // to the display's 60 a second take at least 29 of its intervals.
  setenv("DISPLAY", display.c_str(), 1);
  timeval before{}, after{};
  gettimeofday(&before, nullptr);
  // No --pace here: a window is held to the display rate without the flag, even with a fixed
  // delta.
  Outcome paced = run({"--window", "--frames", "30", "--fixed-dt", "0.02", "--size", "64x64"});
  gettimeofday(&after, nullptr);
  unsetenv("DISPLAY");
  EXPECT_EQ(paced.status, 0) << paced.err;
  EXPECT_GE(double(after.tv_sec - before.tv_sec) + (after.tv_usec - before.tv_usec) / 1e6,
            29.0 / 60.0);
  kill(server, SIGTERM);
  // Waiting until the server has ended makes sure that the next run finds nobody behind the same
  // display name.
  waitpid(server, nullptr, 0);

  // With the server gone there is no window to open: a clear error, status 1.
  setenv("DISPLAY", display.c_str(), 1);
  Outcome gone = run({"--window", "--frames", "1"});
  unsetenv("DISPLAY");
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("cannot create the window view"), std::string::npos) << gone.err;
}

}  // namespace

// Every script class group is on the game's script state by the time the main script runs:
// the network and system groups, the engine group, and the additions of the layers above the
// engine (md5, the voice functions of engine.Data).
TEST_F(RunnerTest, MainScriptSeesEveryRegistrationGroup) {
  writeMain(std::string(kRecorder) + R"(
function Start()
  rec("md5 " .. md5("abc"))
  rec("classes " .. type(NetManager) .. " " .. type(UserMsgAdapter) .. " " .. type(TimerQuest)
      .. " " .. type(VersionManager) .. " " .. type(engine.ResService))
  local d = engine.Data:create("abc")
  rec("data " .. d:getSize() .. " " .. type(d.pcmToAmrEndode) .. " " .. type(d.AmrToWav))
end)");
  Outcome r = run({"--frames", "1", "--fixed-dt", "0.02"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> e = events();
  // A missing md5 would raise an error before the first line is recorded and leave only Update and
  // Stop, two lines. Missing classes do not stop the script; they show up as "nil" in the second
  // line.
  ASSERT_GE(e.size(), 3u) << r.out;
  // The well-known digest of "abc", in upper-case hex digits.
  EXPECT_EQ(e[0], "md5 900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(e[1], "classes table table table table table");
  EXPECT_EQ(e[2], "data 3 function function");
}

// GUI screens driven by touches of the input file (design units): a layout built from a
// document in the assets, a button, two radio buttons, a rich-text link and an edit box.
TEST_F(RunnerTest, InputFileTouchesPressButtonsRadiosLinksAndTypeText) {
  // r1 starts out selected so that a tap on r2 has something to change. The positions are the
  // points that the input file taps later.
  testsupport::writeFile(assets + "/ui/screen.xml", R"(<Layout>
  <Window Type="Node" Name="root">
    <Window Type="ControlButton" Name="btnOk">
      <Property Name="StateNormalTitle" Value="OK"/>
      <Property Name="StateNormalTitleSize" Value="40"/>
      <Property Name="Position" Value="{200, 500}"/>
    </Window>
    <Window Type="ControlRadioButton" Name="r1">
      <Property Name="StateNormalTitle" Value="AAAA"/>
      <Property Name="Position" Value="{400, 300}"/>
      <Property Name="Selected" Value="true"/>
    </Window>
    <Window Type="ControlRadioButton" Name="r2">
      <Property Name="StateNormalTitle" Value="BBBB"/>
      <Property Name="Position" Value="{600, 300}"/>
    </Window>
    <Window Type="EditBox" Name="name">
      <Property Name="ContentSize" Value="{200, 40}"/>
      <Property Name="Position" Value="{700, 500}"/>
      <Property Name="MaxLength" Value="5"/>
    </Window>
  </Window>
</Layout>)");
  // ok, r1, r2 and rich are globals on purpose: the handlers and Stop use them after Start has
  // returned.
  writeMain(R"(
local out = assert(io.open(os.getenv("RR_EVENTS"), "w"))
local function rec(s) out:write(s, "\n") out:flush() end
function Start()
  local scene = engine.Scene:create()
  engine.Director:getInstance():runWithScene(scene)
  local built = engine.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/screen.xml", function(layout)
    local root = layout:getRootCtrl()
    scene:addChild(root)
    ok = layout:getControl("btnOk")
    rec("parent " .. tostring(rawequal(ok:getParent(), root)))
    ok:registerControlEventHandler(function(c, ev) rec("ok " .. ev .. " " .. tostring(rawequal(c, ok))) end, 32)
    r1 = layout:getControl("r1")
    r2 = layout:getControl("r2")
    r2:registerControlEventHandler(function(c) rec("r2 " .. tostring(c:isSelected()) .. " group " .. c:getGroupID()) end, 256)
    layout:getControl("name"):registerControlEventHandler(function(c) rec("text " .. c:getText()) end, 256)
  end)
  rec("missing " .. tostring(engine.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/none.xml", function() rec("never") end):getRootCtrl()))
  rich = engine.ControlRichLabel:create()
  rich:setPosition(200, 200)
  rich:setDefaultLineHeight(30)
  rich:setString("<a href='42'>here</a> and more")
  rich:addInnerActionHandler(function(code, target) rec("link " .. code .. " " .. target) end)
  scene:addChild(rich)
  local size = rich:getRichTextSize()
  local cursor = rich:getCursorPos()
  rec(string.format("rich %s %s", tostring(size.width > 0 and size.height > 0), tostring(cursor.y == -size.height)))
end
function Update() end
function Stop() rec("r1 " .. tostring(r1:isSelected()) .. " r2 " .. tostring(r2:isSelected())) end
)");
  std::string input = dir.file("touches.txt");
  // Frames 2-3 tap the button, 4-5 the second radio button, 6-7 the link and 8-9 the edit box,
  // which then receives the text of frame 10. Twelve frames let the last event, at frame 11, take
  // effect.
  testsupport::writeFile(input,
                         "2 down 200 500\n3 up 200 500\n"
                         "4 down 600 300\n5 up 600 300\n"
                         "6 down 110 290\n7 up 110 290\n"
                         "8 down 700 500\n9 up 700 500\n10 text hello there\n"
                         "11 down 5 5 3\n11 up 5 5 3\n");
  Outcome r = run({"--frames", "12", "--fixed-dt", "0.02", "--input", input});
  EXPECT_EQ(r.status, 0) << r.err;
  // The first three entries come from Start, and "never" is absent because a missing document does
  // not call its callback. "hello there" is cut to the MaxLength of 5, 42 is the link's href, and
  // the last line, from Stop, shows that choosing r2 cleared r1.
  EXPECT_EQ(events(), (std::vector<std::string>{"parent true", "missing nil", "rich true true",
                                                "ok 32 true", "r2 true group 1", "link 5 42",
                                                "text hello", "r1 false r2 true"}))
      << testsupport::readFile(dir.file("writable/log.txt"));
}

// A game reads where the screen was touched: script touch handlers on nodes get each phase
// with the location in design units, y up, as the input file gives it; a handler that does
// not claim lets the touch reach the node below.
TEST_F(RunnerTest, InputFileTouchesReachScriptTouchHandlersWithTheirLocation) {
  // The button is added after the map, so it lies above and is asked first. Update is defined
  // empty because a missing one would be reported every frame.
  writeMain(R"(
local out = assert(io.open(os.getenv("RR_EVENTS"), "w"))
local function rec(s) out:write(s, "\n") out:flush() end
function Start()
  local scene = engine.Scene:create()
  engine.Director:getInstance():runWithScene(scene)
  local map = engine.Node:create()
  scene:addChild(map)
  map:registerScriptTouchHandler(function(phase, x, y)
    rec(string.format("map %s %g %g", phase, x, y))
    return true
  end)
  local button = engine.Node:create()
  scene:addChild(button)
  button:registerScriptTouchHandler(function(phase, x, y)
    rec(string.format("button %s %g %g", phase, x, y))
    return x > 800 and y > 500   -- only its corner of the screen
  end)
end
function Update() end
)");
  std::string input = dir.file("touches.txt");
  testsupport::writeFile(input,
                         "2 down 120 80\n3 move 130 90.5\n4 up 140 100\n"
                         "5 down 900 600\n6 up 900 600\n");
  Outcome r = run({"--frames", "8", "--fixed-dt", "0.02", "--input", input});
  EXPECT_EQ(r.status, 0) << r.err;
  // At 120 80 the button returns false, so the map gets the touch and alone sees it move and end.
  // At 900 600 the button claims it and the map hears nothing.
  EXPECT_EQ(events(), (std::vector<std::string>{"button began 120 80", "map began 120 80",
                                                "map moved 130 90.5", "map ended 140 100",
                                                "button began 900 600", "button ended 900 600"}))
      << testsupport::readFile(dir.file("writable/log.txt"));
}
