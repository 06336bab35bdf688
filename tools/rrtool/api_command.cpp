/*
 * Writes the script API as editor annotations, as a Markdown reference, or both in one run. RunApi
 * reads the options, opens a script state, has one LuaApiWriter over the shared catalogue produce
 * the requested files through writeFile, and closes the state last. The two outputs are
 * independent: if one fails the other is still attempted, and the exit status reports the failure.
 */
#include "tools/rrtool/api_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/script_api.h"
#include "engine/script/lua_api_catalog.h"
#include "engine/script/lua_api_writer.h"
#include "tools/rrtool/command.h"

namespace rrtool {
namespace {

const char kUsageText[] =
    "usage: rrtool api [--annotations OUT.lua] [--markdown OUT.md]\n"
    "  --annotations OUT.lua   Lua language-server annotations of every bound class\n"
    "  --markdown OUT.md       the script API reference\n";

int usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

// Opens path, lets the callable write fill the stream, and reports failure from opening or
// writing.
template <class Write>
bool writeFile(const std::string& path, Write&& write) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    std::fprintf(stderr, "rrtool api: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  write(file);
  // Buffered text may reach the disk only now, so the stream is tested after the flush; without it
  // a full disk could pass as success.
  file.flush();
  if (!file) {
    std::fprintf(stderr, "rrtool api: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int RunApi(int argc, char** argv) {
  std::string annotations, markdown;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, out());
      return kOk;
    }
    // An option given last without its file name falls through to the usage error. A repeated
    // option keeps the last name.
    if ((arg == "--annotations" || arg == "--markdown") && i + 1 < argc) {
      (arg == "--annotations" ? annotations : markdown) = argv[++i];
    } else {
      return usage();
    }
  }
  if (annotations.empty() && markdown.empty()) return usage();

  lua_State* L = app::openScriptApiState();
  if (!L) {
    std::fputs("rrtool api: cannot create a script state\n", stderr);
    return kFailed;
  }
  const engine::LuaApiWriter writer(engine::LuaApiCatalog::instance());
  // Each writeFile call stands to the left of && ok, so an earlier failure is remembered without
  // skipping a later file.
  bool ok = true;
  if (!annotations.empty())
    ok = writeFile(annotations, [&](std::ostream& o) { writer.writeAnnotations(o); }) && ok;
  if (!markdown.empty())
    ok = writeFile(markdown, [&](std::ostream& o) { writer.writeMarkdown(o); }) && ok;
  app::closeScriptApiState(L);
  return ok ? kOk : kFailed;
}

}  // namespace rrtool
