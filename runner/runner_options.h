// The runner's command line. Every flag is checked here; a bad one yields a single-line error
// that main() prints before exiting with status 2.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace runner {

enum class TouchKind { kDown, kMove, kUp, kText };

// How --crash-at crashes the runner on purpose (the crash dump tests).
enum class CrashWay { kNone, kSegv, kBus, kFpe, kIll, kAbort, kException };

// One line of the input file: a touch (design units, y up, as the scene sees them) or a text
// the keyboard hands to the focused edit box.
struct InputEvent {
  int frame = 0;
  TouchKind kind = TouchKind::kDown;
  float x = 0.0f;
  float y = 0.0f;
  int id = 0;        // touch id; several ids may be down at once
  std::string text;  // kText
};

struct RunnerOptions {
  std::string assets;
  std::string writable = "writable";
  long frames = -1;  // -1: until the end is requested
  double fixed_dt = -1.0;  // negative: measure the wall clock
  int width = 1024;
  int height = 640;
  bool window = false;
  bool pace = false;  // tick at the display's rate also headless with --fixed-dt
  std::string screenshot;
  std::multimap<int, std::string> screenshots_at;  // frame -> file
  std::string input_file;
  std::vector<InputEvent> input;  // read from input_file, in file order
  int app_version_code = 1;
  std::multimap<int, int> network_changes;  // frame -> type
  std::vector<int> background_at;
  std::vector<int> foreground_at;
  bool stats = false;
  bool draw_breakdown = false;  // log every drawn frame's draw calls one by one
  std::string crash_dir;  // what the Java side hands over at start; empty: no crash dumps
  int crash_frame = 0;    // --crash-at FRAME:WAY
  CrashWay crash_way = CrashWay::kNone;
  bool help = false;
};

extern const char* const kUsage;

// OUT: *error holds the one-line message when false is returned.
bool parseRunnerOptions(int argc, char** argv, RunnerOptions* out, std::string* error);
// Reads "FRAME down|move|up X Y [ID]" and "FRAME text WORDS..." lines (blank lines and lines
// starting with '#' are skipped). X and Y are design units with y up; ID defaults to 0. The
// text is the rest of the line after one blank, kept as it stands (it may be empty).
bool readInputFile(const std::string& path, std::vector<InputEvent>* out, std::string* error);

}  // namespace runner
