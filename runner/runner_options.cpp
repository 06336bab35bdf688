/*
 * Turns the command line into a RunnerOptions and a scripted input file into a list of events.
 * parseRunnerOptions walks the arguments once, passes numbers through strict helpers and fills a
 * local object, which reaches the caller only on success. After the walk, and once --assets is
 * known to be set, it lets readInputFile load the events named by --input. Failure is reported by
 * returning false with a message in *error; nothing is printed here.
 */
#include "runner/runner_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace runner {

const char* const kUsage =
    "usage: riverrun --assets DIR [--writable DIR] [--frames N] [--fixed-dt S] [--size WxH] "
    "[--headless|--window] [--pace] [--screenshot FILE] [--screenshot-at N:FILE] [--input FILE] "
    "[--app-version-code N] [--network-change FRAME:TYPE] [--background-at FRAME] "
    "[--foreground-at FRAME] [--stats] [--draw-breakdown] [--crash-dir DIR] "
    "[--crash-at FRAME:segv|bus|fpe|ill|abort|exception]";

namespace {

// Accepts a whole decimal number within min..max and leaves *out alone otherwise. The empty string
// has to be refused up front, because strtol would convert nothing, stop at the terminator and so
// look like a valid 0.
bool parseLong(const std::string& s, long min, long max, long* out) {
  if (s.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

bool parseInt(const std::string& s, int min, int max, int* out) {
  long v = 0;
  if (!parseLong(s, min, max, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parseDouble(const std::string& s, double* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod also accepts "inf" and "nan", which isfinite turns away.
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// "FRAME:REST" with FRAME >= 1.
bool splitFrame(const std::string& s, int* frame, std::string* rest) {
  // Splitting at the first colon lets the rest hold more of them: "12:a:b" gives frame 12 and
  // "a:b".
  std::size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  *rest = s.substr(colon + 1);
  return parseInt(s.substr(0, colon), 1, 1 << 30, frame);
}

}  // namespace

bool parseRunnerOptions(int argc, char** argv, RunnerOptions* out, std::string* error) {
  RunnerOptions o;
  auto fail = [&](const std::string& msg) {
    *error = msg;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so "--assets --stats"
    // sets the directory to "--stats" and does not turn statistics on.
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (flag == "--help" || flag == "-h") {
      o.help = true;
    } else if (flag == "--headless") {
      o.window = false;
    } else if (flag == "--window") {
      o.window = true;
    } else if (flag == "--stats") {
      o.stats = true;
    } else if (flag == "--draw-breakdown") {
      o.draw_breakdown = true;
    } else if (flag == "--pace") {
      o.pace = true;
    } else if (flag == "--assets" || flag == "--writable" || flag == "--frames" ||
               flag == "--fixed-dt" || flag == "--size" || flag == "--screenshot" ||
               flag == "--screenshot-at" || flag == "--input" || flag == "--app-version-code" ||
               flag == "--network-change" || flag == "--background-at" ||
               flag == "--foreground-at" || flag == "--crash-dir" || flag == "--crash-at") {
      if (!value(&v)) return fail(flag + " needs a value");
      if (flag == "--assets") {
        if (v.empty()) return fail("--assets needs a directory");
        o.assets = v;
      } else if (flag == "--writable") {
        if (v.empty()) return fail("--writable needs a directory");
        o.writable = v;
      } else if (flag == "--frames") {
        if (!parseLong(v, 0, 1L << 40, &o.frames)) return fail("--frames wants a count >= 0, got '" + v + "'");
      } else if (flag == "--fixed-dt") {
        if (!parseDouble(v, &o.fixed_dt) || o.fixed_dt < 0.0)
          return fail("--fixed-dt wants seconds >= 0, got '" + v + "'");
      } else if (flag == "--size") {
        std::size_t x = v.find('x');
        // "1024x640" splits at index 4 into 1024 and 640; "1024x640x2" fails because "640x2" is
        // not a whole number.
        if (x == std::string::npos || !parseInt(v.substr(0, x), 1, 16384, &o.width) ||
            !parseInt(v.substr(x + 1), 1, 16384, &o.height))
          return fail("--size wants WxH in pixels, got '" + v + "'");
      } else if (flag == "--screenshot") {
        if (v.empty()) return fail("--screenshot needs a file");
        o.screenshot = v;
      } else if (flag == "--screenshot-at") {
        int frame = 0;
        std::string file;
        if (!splitFrame(v, &frame, &file) || file.empty())
          return fail("--screenshot-at wants N:FILE, got '" + v + "'");
        o.screenshots_at.emplace(frame, file);
      } else if (flag == "--input") {
        o.input_file = v;
      } else if (flag == "--app-version-code") {
        if (!parseInt(v, 0, 0x7fffffff, &o.app_version_code))
          return fail("--app-version-code wants an integer, got '" + v + "'");
      } else if (flag == "--network-change") {
        int frame = 0, type = 0;
        std::string rest;
        if (!splitFrame(v, &frame, &rest) || !parseInt(rest, -0x7fffffff, 0x7fffffff, &type))
          return fail("--network-change wants FRAME:TYPE, got '" + v + "'");
        o.network_changes.emplace(frame, type);
      } else if (flag == "--background-at" || flag == "--foreground-at") {
        int frame = 0;
        if (!parseInt(v, 1, 1 << 30, &frame)) return fail(flag + " wants a frame >= 1, got '" + v + "'");
        (flag == "--background-at" ? o.background_at : o.foreground_at).push_back(frame);
      } else if (flag == "--crash-dir") {
        if (v.empty()) return fail("--crash-dir needs a directory");
        o.crash_dir = v;
      } else if (flag == "--crash-at") {
        static const struct {
          const char* name;
          CrashWay way;
        } kWays[] = {{"segv", CrashWay::kSegv}, {"bus", CrashWay::kBus},
                     {"fpe", CrashWay::kFpe},   {"ill", CrashWay::kIll},
                     {"abort", CrashWay::kAbort}, {"exception", CrashWay::kException}};
        std::string way;
        // Cleared so that the way from an earlier --crash-at cannot hide a bad one now. It also
        // stays kNone when splitFrame fails, so the single check below catches both a bad frame
        // and an unknown way.
        o.crash_way = CrashWay::kNone;
        if (splitFrame(v, &o.crash_frame, &way)) {
          for (const auto& w : kWays) {
            if (way == w.name) o.crash_way = w.way;
          }
        }
        if (o.crash_way == CrashWay::kNone) {
          return fail("--crash-at wants FRAME:segv|bus|fpe|ill|abort|exception, got '" + v + "'");
        }
      }
    } else {
      return fail("unknown argument '" + flag + "'");
    }
  }
  // Help skips the check for --assets and the reading of the input file, but a bad argument before
  // or after it has already failed in the loop.
  if (o.help) {
    *out = o;
    return true;
  }
  if (o.assets.empty()) return fail("--assets DIR is required");
  if (!o.input_file.empty() && !readInputFile(o.input_file, &o.input, error)) return false;
  *out = o;
  return true;
}

// Appends to *out, so events read before a bad line stay there on failure; parseRunnerOptions
// passes its local object and thereby drops them.
bool readInputFile(const std::string& path, std::vector<InputEvent>* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "--input: cannot read '" + path + "'";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // With CRLF line endings, a text event would otherwise end in a carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    std::string frame_s, kind_s, x_s, y_s, id_s, extra;
    fields >> frame_s >> kind_s;
    InputEvent e;
    bool ok = parseInt(frame_s, 1, 1 << 30, &e.frame);
    // A text line with a bad frame does not enter here; it falls through to the last else below
    // and is rejected like an unknown kind.
    if (ok && kind_s == "text") {
      e.kind = TouchKind::kText;
      // The search starts behind the frame number. For "12 text hello" it begins at index 2 and
      // finds "text" at 3, so at is 7 and the text starts at 8. A second blank after the word
      // would belong to the text, and "12 text" alone gives an empty one.
      std::size_t at = line.find("text", line.find(frame_s) + frame_s.size()) + 4;
      e.text = at < line.size() ? line.substr(at + 1) : std::string();
      out->push_back(e);
      continue;
    }
    // Missing coordinates leave these strings empty, which parseDouble refuses.
    fields >> x_s >> y_s;
    double x = 0, y = 0;
    ok = ok && parseDouble(x_s, &x) && parseDouble(y_s, &y);
    // Without a fourth field the extraction fails, ok stays true and the id keeps its default.
    // With one, it must be a number from 0 to 1048576 and nothing may follow it.
    if (ok && (fields >> id_s)) ok = parseInt(id_s, 0, 1 << 20, &e.id) && !(fields >> extra);
    if (ok && kind_s == "down") {
      e.kind = TouchKind::kDown;
    } else if (ok && kind_s == "move") {
      e.kind = TouchKind::kMove;
    } else if (ok && kind_s == "up") {
      e.kind = TouchKind::kUp;
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "--input " + path + ":" + std::to_string(number) +
               ": expected 'FRAME down|move|up X Y [ID]' or 'FRAME text WORDS', got '" + line +
               "'";
      return false;
    }
    e.x = static_cast<float>(x);
    e.y = static_cast<float>(y);
    out->push_back(e);
  }
  return true;
}

}  // namespace runner
