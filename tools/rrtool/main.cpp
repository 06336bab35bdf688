// rrtool: the content tool of the patch store. Builds, inspects and publishes package and patch
// databases with the library's own readers and writers.
//
//   rrtool <command> [arguments]      rrtool <command> --help      rrtool --help
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tools/rrtool/amr_command.h"
#include "tools/rrtool/api_command.h"
#include "tools/rrtool/crash_command.h"
#include "tools/rrtool/command.h"
#include "tools/rrtool/db_commands.h"
#include "tools/rrtool/csprite_command.h"
#include "tools/rrtool/layout_command.h"
#include "tools/rrtool/mesh_command.h"
#include "tools/rrtool/pack_command.h"
#include "tools/rrtool/publish_command.h"
#include "tools/rrtool/particle_command.h"
#include "tools/rrtool/skeleton_command.h"
#include "tools/rrtool/terrain_command.h"
#include "tools/rrtool/update_commands.h"

namespace rrtool {
namespace {

// One line per subcommand.
const Command kCommands[] = {
    {"pack", "store a directory tree in package databases", RunPack},
    {"patch", "make a patch database from two trees", RunPatch},
    {"ls", "list the files of a database", RunLs},
    {"cat", "write one decoded file to standard output", RunCat},
    {"verify", "decode every file of a database and check its md5", RunVerify},
    {"publish", "lay a patch out on an update server tree", RunPublish},
    {"keygen", "make the key pair that signs the version file", RunKeygen},
    {"plan", "list the packs a client at a given state would fetch", RunPlan},
    {"amr", "convert voice messages between PCM, AMR and WAV", RunAmr},
    {"mesh", "show a mesh file, or make one from an OBJ file", RunMesh},
    {"csprite", "pack PNG frames into a csprite file, or show one", RunCsprite},
    {"skeleton", "show the bones and animations of a skeleton file", RunSkeleton},
    {"terrain", "build and describe terrain files", RunTerrain},
    {"particle", "check a particle script, or write it out again", RunParticle},
    {"api", "write the script API reference and editor annotations", RunApi},
    {"layout", "check a GUI layout document or render it to a PNG", RunLayout},
    {"crash", "show a crash dump the game wrote", RunCrash},
};

std::FILE* g_out = stdout;

void overview(std::FILE* to) {
  std::fputs(
      "usage: rrtool <command> [arguments]   (rrtool <command> --help for details)\n\n"
      "commands:\n",
      to);
  for (const Command& c : kCommands) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
}

// The library logs to standard output; tools need it for their own output (cat writes raw
// bytes there). Standard output is kept for out() and the log is sent to standard error.
void separateLogFromOutput() {
  std::fflush(stdout);
  const int kept = dup(STDOUT_FILENO);
  if (kept < 0) return;
  std::FILE* f = fdopen(kept, "wb");
  if (!f) {
    close(kept);
    return;
  }
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fclose(f);
    return;
  }
  g_out = f;
}

}  // namespace

std::FILE* out() { return g_out; }

}  // namespace rrtool

int main(int argc, char** argv) {
  using namespace rrtool;
  separateLogFromOutput();
  int status = kUsage;
  if (argc < 2) {
    overview(stderr);
  } else if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
             !std::strcmp(argv[1], "help")) {
    overview(out());
    status = kOk;
  } else {
    const Command* found = nullptr;
    for (const Command& c : kCommands) {
      if (!std::strcmp(c.name, argv[1])) found = &c;
    }
    if (found) {
      status = found->run(argc - 1, argv + 1);
    } else {
      std::fprintf(stderr, "rrtool: unknown command '%s'\n\n", argv[1]);
      overview(stderr);
    }
  }
  if (std::fflush(out()) != 0 && status == kOk) status = kFailed;
  return status;
}
