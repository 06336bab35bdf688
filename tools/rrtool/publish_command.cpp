#include "tools/rrtool/publish_command.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/rrtool/command.h"
#include "tools/rrtool/tool_progress.h"
#include "tools/rrtool/tool_support.h"
#include "update/pack_version_file.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"
#include "update/version_signature.h"

namespace rrtool {
namespace {

const char kPublishUsage[] =
    "usage: rrtool publish --root DIR --patch FILE.pkdb --version N [--sign KEYFILE]\n"
    "Publishes a patch database on an update server tree: copies it to\n"
    "DIR/patchs/N/main.pkdb and adds the pack (version N, sub_dir \"N\", its md5 and size) to\n"
    "DIR/pack_version.xml, creating that file when there is none. The patch must verify, and N\n"
    "must be above every version the file already lists. The file is rewritten in the server\n"
    "form: every pack, level pack and application field it held is kept.\n"
    "With --sign KEYFILE (made by rrtool keygen) it also writes DIR/pack_version.xml.sig, the\n"
    "signature over the exact bytes of the version file, which a client built with the public\n"
    "key requires.\n";

// Adds the pack to the server's version file and writes it in the server form, which keeps
// every field the update flow reads (the packs' sizes, the level packs, the application
// fields). Save writes beside the file and renames it over, so the server never serves half a
// document.
bool addPack(const std::string& xmlPath, update::PackVersionFile& file, int version,
             const std::string& subDir, const std::string& md5, unsigned size, std::string& error) {
  update::PackInfo pack;
  std::memset(&pack, 0, sizeof pack);
  pack.version = version;
  update::CopyPackText(pack.sub_dir, sizeof pack.sub_dir, subDir.c_str());
  update::CopyPackText(pack.md5, sizeof pack.md5, md5.c_str());
  pack.size = static_cast<int32_t>(size);
  file.pack_infos.push_back(pack);
  if (file.max_version < version) file.max_version = version;
  if (!file.Save(xmlPath, update::PackVersionFile::kServerForm)) {
    error = "cannot write " + xmlPath;
    return false;
  }
  return true;
}

}  // namespace

int RunPublish(int argc, char** argv) {
  Args args = parseArgs(argc, argv, {"root", "patch", "version", "sign"}, {});
  if (args.help) {
    std::fputs(kPublishUsage, out());
    return kOk;
  }
  int version = 0;
  args.requireOptions({"root", "patch"});
  args.refusePositional();
  if (args.error.empty()) args.intOption("version", 1, INT_MAX, version);
  if (!args.error.empty()) return failUsage(argv[0], args.error, kPublishUsage);
  const std::string root = args.options["root"];
  const std::string patch = args.options["patch"];
  // The key is read first: a key file that does not work publishes nothing.
  std::string secret;
  if (args.options.count("sign")) {
    secret = update::VersionSignature::ReadKeyFile(args.options["sign"], "secret");
    if (update::VersionSignature::Sign("", secret).empty()) {
      fail(argv[0], args.options["sign"] + " holds no secret key; nothing published");
      return kFailed;
    }
  }

  std::string error;
  sqlite3* db = openForReading(patch, error);
  if (!db) {
    fail(argv[0], error);
    return kFailed;
  }
  int rows = 0;
  const bool sound = verifyRows(db, argv[0], rows);
  update::Sqlite3Tool::CloseDb(db);
  if (!sound) {
    fail(argv[0], patch + " does not verify; nothing published");
    return kFailed;
  }

  const std::string xmlPath = root + "/pack_version.xml";
  update::PackVersionFile current;
  if (update::PathTool::IsFileExsit(xmlPath)) {
    std::string existing;
    if (!readWholeFile(xmlPath, existing) || !current.LoadFromData(existing)) {
      fail(argv[0], xmlPath + " is not a pack version file; nothing published");
      return kFailed;
    }
    update::PackInfo latest;
    int highest = current.max_version;
    if (current.GetLatestPack(latest) && latest.version > highest) highest = latest.version;
    if (version <= highest) {
      fail(argv[0], "version " + std::to_string(version) + " is not above the published " +
                        std::to_string(highest) + "; nothing published");
      return kFailed;
    }
  }

  const std::string subDir = std::to_string(version);
  const std::string served = root + "/patchs/" + subDir + "/main.pkdb";
  std::string bytes;
  if (!readWholeFile(patch, bytes) || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    fail(argv[0], "cannot read " + patch);
    return kFailed;
  }
  ToolProgress progress(argv[0], 1, static_cast<long long>(bytes.size()));
  // The pack file goes first, so the version file never lists a pack that is not there.
  if (!update::PathTool::SaveDataToFile(served, bytes.data(),
                                        static_cast<unsigned>(bytes.size()))) {
    fail(argv[0], "cannot write " + served);
    return kFailed;
  }
  progress.Add(1, static_cast<long long>(bytes.size()));
  progress.Finish();
  const std::string md5 = update::PathTool::GetFileMd5(served);
  const unsigned size = static_cast<unsigned>(bytes.size());
  if (!addPack(xmlPath, current, version, subDir, md5, size, error)) {
    fail(argv[0], error);
    return kFailed;
  }

  // Read back with the library's reader, as the update flow will.
  update::PackVersionFile written;
  std::string text;
  update::PackInfo pack;
  if (!readWholeFile(xmlPath, text) || !written.LoadFromData(text) ||
      !written.GetPack(version, pack) || md5 != pack.md5 ||
      static_cast<unsigned>(pack.size) != size) {
    fail(argv[0], xmlPath + " does not read back as written");
    return kFailed;
  }
  if (secret.empty()) {
    // A signature of an earlier document no longer matches this one.
    update::PathTool::DeleteFileInDisk(xmlPath + update::VersionSignature::kSuffix);
  } else {
    // Over the bytes as served; written beside the file the same way (all or nothing).
    const std::string sig = update::VersionSignature::Sign(text, secret);
    const std::string sigPath = xmlPath + update::VersionSignature::kSuffix;
    const std::string tmp = sigPath + ".tmp";
    if (sig.empty() ||
        !update::PathTool::SaveDataToFile(tmp, sig.data(), static_cast<unsigned>(sig.size())) ||
        std::rename(tmp.c_str(), sigPath.c_str()) != 0) {
      fail(argv[0], "cannot write " + sigPath);
      return kFailed;
    }
  }
  std::fprintf(out(), "published %s as version %d: %s (%u bytes, md5 %s, %d files)\n",
               patch.c_str(), version, served.c_str(), size, md5.c_str(), rows);
  return kOk;
}

}  // namespace rrtool
