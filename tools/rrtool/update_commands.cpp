/*
 * Runs two commands that share one outline: parse the arguments, answer --help, check options and
 * stray words, then work and return a status. Results go to out(), while failures go through fail
 * or failUsage to standard error. Keygen obtains a key pair, stores it in a newly created file and
 * prints the public half last, once the file is complete. Plan loads a server version file and a
 * local one, derives a starting version from the local one and asks the server's for the packs
 * from there; it fetches no pack and writes no file.
 */
#include "tools/rrtool/update_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/rrtool/command.h"
#include "tools/rrtool/tool_support.h"
#include "update/http_client.h"
#include "update/pack_version_file.h"
#include "update/version_signature.h"

namespace rrtool {
namespace {

const char kKeygenUsage[] =
    "usage: rrtool keygen --out KEYFILE\n"
    "Makes an Ed25519 key pair for signing the version file. KEYFILE (created with mode 0600,\n"
    "never overwritten) holds the lines \"public <hex>\" and \"secret <hex>\"; keep it off the\n"
    "update server. The public key is printed: build the client with\n"
    "-DUPDATE_PUBLIC_KEY=<hex>, and publish with rrtool publish --sign KEYFILE.\n";

const char kPlanUsage[] =
    "usage: rrtool plan --server DIR|URL --local pack_version.xml [--json]\n"
    "Prints the packs a client whose local version file is the given one would fetch from the\n"
    "server (DIR/pack_version.xml, or the version file at URL), in load order, with their\n"
    "sizes and the total.\n";

// The server's version file: a directory's pack_version.xml or the document at a URL.
bool loadServerFile(const std::string& where, update::PackVersionFile& file, std::string& error) {
  std::string text;
  if (where.compare(0, 7, "http://") == 0 || where.compare(0, 8, "https://") == 0) {
    update::HttpClient client;
    // The limit is 4 * 1048576 = 4194304 bytes, set before the request so that it governs this
    // download.
    client.setMaxBodySize(4u << 20);
    if (!client.sendRequest(where, false, "", "")) {
      error = "cannot fetch " + where;
      return false;
    }
    // std::string::assign must not be given a null pointer, so a missing body becomes "". The
    // explicit length keeps any zero bytes in the document.
    text.assign(client.getData() ? client.getData() : "", client.getDataLength());
  } else if (!readWholeFile(where + "/pack_version.xml", text)) {
    error = "cannot read " + where + "/pack_version.xml";
    return false;
  }
  if (!file.LoadFromData(text, update::PackVersionFile::kServerForm)) {
    error = where + " holds no pack version file";
    return false;
  }
  return true;
}

// Gives the text as a quoted JSON string. Quotes and backslashes gain a backslash; bytes below
// 0x20, which JSON forbids raw, are dropped, so a tab between a and b yields "ab". The cast keeps
// bytes of 0x80 and above from looking negative where char is signed.
std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

}  // namespace

int RunKeygen(int argc, char** argv) {
  Args args = parseArgs(argc, argv, {"out"}, {});
  if (args.help) {
    std::fputs(kKeygenUsage, out());
    return kOk;
  }
  // Both checks leave an earlier error in place, so the user sees the first problem only: a parse
  // error, then a missing option, then a stray word.
  args.requireOptions({"out"});
  args.refusePositional();
  if (!args.error.empty()) return failUsage(argv[0], args.error, kKeygenUsage);
  const std::string path = args.options["out"];
  std::string pub, sec;
  // The pair is made before the file is created, so a failure here leaves nothing on disk.
  if (!update::VersionSignature::MakeKeyPair(pub, sec)) {
    fail(argv[0], "the signature library does not start");
    return kFailed;
  }
  // O_EXCL makes the existence test and the creation one step, so an existing key file is refused
  // rather than truncated. Passing the mode here means the file is never open to other users, not
  // even briefly.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    fail(argv[0], "cannot create " + path + " (it must not exist yet)");
    return kFailed;
  }
  const std::string text = "public " + pub + "\nsecret " + sec + "\n";
  // A short write counts as a failure too, since half a key file is useless.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the condition so that the descriptor is released even after a failed
  // write, and its own error counts because some file systems report lost data only then. Removing
  // the file also lets the same command be run again despite O_EXCL.
  if (::close(fd) != 0 || !written) {
    ::unlink(path.c_str());
    fail(argv[0], "cannot write " + path);
    return kFailed;
  }
  std::fprintf(out(), "%s\n", pub.c_str());
  return kOk;
}

int RunPlan(int argc, char** argv) {
  Args args = parseArgs(argc, argv, {"server", "local"}, {"json"});
  if (args.help) {
    std::fputs(kPlanUsage, out());
    return kOk;
  }
  args.requireOptions({"server", "local"});
  args.refusePositional();
  if (!args.error.empty()) return failUsage(argv[0], args.error, kPlanUsage);
  std::string error;
  update::PackVersionFile remote;
  if (!loadServerFile(args.options["server"], remote, error)) {
    fail(argv[0], error);
    return kFailed;
  }
  update::PackVersionFile local;
  std::string text;
  if (!readWholeFile(args.options["local"], text) || !local.LoadFromData(text)) {
    fail(argv[0], args.options["local"] + " is not a pack version file");
    return kFailed;
  }
  // The start the update flow compares from: the latest single pack, else max_version.
  int start = local.max_version;
  update::PackInfo latest;
  if (local.GetLatestPack(latest)) start = latest.version;
  std::vector<update::DiffPackInfo> packs;
  remote.GetDiffPacks(start, packs);
  // Single sizes fit an int but their sum may not: three packs of 1000000000 bytes make
  // 3000000000, beyond a 32-bit int.
  long long total = 0;
  for (const update::DiffPackInfo& p : packs) total += p.base().size;

  // A combined pack covering versions 3 to 7 is shown as "3-7", a single pack of version 8 as "8".
  // That is why the JSON output carries the version as a string.
  auto label = [](const update::DiffPackInfo& p) {
    if (p.type == update::DiffPackInfo::kCombined) {
      return std::to_string(p.combined.start_version) + "-" +
             std::to_string(p.combined.end_version);
    }
    return std::to_string(p.base().version);
  };
  // Handled before the test for an empty plan, so a script gets the same object shape with an
  // empty packs array and a total of 0.
  if (args.has("json")) {
    std::fprintf(out(), "{\"from\": %d, \"to\": %d, \"packs\": [", start, remote.max_version);
    for (std::size_t i = 0; i < packs.size(); ++i) {
      const update::PackInfo& b = packs[i].base();
      std::fprintf(out(),
                   "%s{\"version\": %s, \"combined\": %s, \"sub_dir\": %s, \"md5\": %s, "
                   "\"size\": %d}",
                   i ? ", " : "", jsonText(label(packs[i])).c_str(),
                   packs[i].type == update::DiffPackInfo::kCombined ? "true" : "false",
                   jsonText(b.sub_dir).c_str(), jsonText(b.md5).c_str(), b.size);
    }
    std::fprintf(out(), "], \"total\": %lld}\n", total);
    return kOk;
  }
  if (packs.empty()) {
    std::fprintf(out(), "up to date at version %d\n", start);
    return kOk;
  }
  std::fprintf(out(), "from version %d to %d, %zu pack%s:\n", start, remote.max_version,
               packs.size(), packs.size() == 1 ? "" : "s");
  for (const update::DiffPackInfo& p : packs) {
    std::fprintf(out(), "  %-9s %-12s %12d bytes  %s\n", label(p).c_str(), p.base().sub_dir,
                 p.base().size, p.base().md5);
  }
  std::fprintf(out(), "total %lld bytes (%.1f MiB)\n", total, total / 1048576.0);
  return kOk;
}

}  // namespace rrtool
