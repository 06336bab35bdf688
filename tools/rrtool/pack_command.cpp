/*
 * Turns directory trees into SQLite package databases: one per top-level directory, or a single
 * patch with the difference between two trees. Both commands take the same path: begin() parses
 * the options, listTree collects the files, checkNames can stop the run before a database is
 * opened, and writeRows stores the rows at the requested version. A new database is filled under a
 * ".building" name and renamed at the end, so the final name appears only once its rows are in.
 * Mistakes in the arguments end with the usage text, later failures with a message and kFailed.
 */
#include "tools/rrtool/pack_command.h"

#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/rrtool/command.h"
#include "tools/rrtool/tool_progress.h"
#include "tools/rrtool/tool_support.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace rrtool {
namespace {

const char kPackUsage[] =
    "usage: rrtool pack SRC_DIR --out DIR [--version N] [--no-compress] [--no-encipher]\n"
    "Stores every file under SRC_DIR in the package database of its top-level directory\n"
    "(script/... in DIR/script.pkdb, ui/... in DIR/ui.pkdb, ...), named by its path below\n"
    "SRC_DIR. Files are compressed and enciphered unless told otherwise; each row records the\n"
    "file's md5 and the version N (default 1). Existing databases in DIR are updated: a file\n"
    "already stored is replaced. Each database is written in one transaction.\n";

const char kPatchUsage[] =
    "usage: rrtool patch --from OLD_DIR --to NEW_DIR --version N --out FILE.pkdb\n"
    "                    [--no-compress] [--no-encipher]\n"
    "Writes a patch database holding the files of NEW_DIR that are new or changed against\n"
    "OLD_DIR, at version N. Files present only in OLD_DIR are listed as removed: a patch\n"
    "cannot remove files, so they stay installed. FILE.pkdb is replaced as a whole.\n";

// Shared start: --help, parse errors, usage. OUT: status when the command ends at once.
bool begin(int argc, char** argv, const char* usage, const std::vector<std::string>& values,
           Args& args, int& status) {
  args = parseArgs(argc, argv, values, {"no-compress", "no-encipher"});
  // Tested before the error, so a command line that has both ends with the usage and kOk.
  if (args.help) {
    std::fputs(usage, out());
    status = kOk;
    return false;
  }
  if (!args.error.empty()) {
    status = failUsage(argv[0], args.error, usage);
    return false;
  }
  return true;
}

// Opens DIR/name for writing; an existing file must already be a package database (it is
// never moved aside by the tool). OUT: error.
sqlite3* openForWriting(const std::string& path, std::string& error) {
  if (update::PathTool::IsFileExsit(path)) {
    // The probe handle is closed before the path is opened a second time, so the two never
    // overlap. A path that does not exist skips the probe and is simply created.
    sqlite3* probe = openForReading(path, error);
    if (!probe) return nullptr;
    update::Sqlite3Tool::CloseDb(probe);
  }
  sqlite3* db = update::Sqlite3Tool::OpenOrCreateDb(path);
  if (!db) error = "cannot open or create " + path;
  return db;
}

}  // namespace

int RunPack(int argc, char** argv) {
  Args args;
  int status = kOk;
  if (!begin(argc, argv, kPackUsage, {"out", "version"}, args, status)) return status;
  // Stays 1 when --version is absent. The range given to intOption below starts at 0 here, while
  // patch starts at 1.
  int version = 1;
  if (args.positional.size() != 1)
    args.error = "wants one SRC_DIR";
  else if (!args.options.count("out"))
    args.error = "missing --out";
  else if (args.options.count("version"))
    args.intOption("version", 0, INT_MAX, version);
  if (!args.error.empty()) return failUsage(argv[0], args.error, kPackUsage);
  const std::string& src = args.positional[0];
  const std::string& outDir = args.options["out"];

  std::vector<TreeFile> files;
  std::string error;
  if (!listTree(src, files, error)) {
    fail(argv[0], error);
    return kFailed;
  }
  if (files.empty()) {
    fail(argv[0], "no files under " + src);
    return kFailed;
  }
  if (!checkNames(argv[0], files)) {
    fail(argv[0], "nothing written");
    return kFailed;
  }
  // Grouping first lets each database be opened and written once: script/a and script/b share
  // script.pkdb, while ui/c goes to ui.pkdb.
  std::map<std::string, std::vector<TreeFile>> byDb;
  for (const TreeFile& f : files) byDb[packageDbFor(f.name)].push_back(f);

  if (!update::PathTool::CreateDirectoryInDisk(outDir)) {
    fail(argv[0], "cannot create " + outDir);
    return kFailed;
  }
  // Summed over all files up front, because one progress object runs through every database of the
  // loop.
  long long total_bytes = 0;
  for (const TreeFile& f : files) total_bytes += ToolProgress::SizeOf(f.path);
  ToolProgress progress(argv[0], static_cast<long long>(files.size()), total_bytes);
  std::vector<std::string> done;
  for (const auto& entry : byDb) {
    const std::string path = outDir + "/" + entry.first;
    // An existing database is updated in one transaction. A new one is built beside its name
    // and renamed when complete, so a killed or failed pack leaves no database without its rows.
    const bool fresh = !update::PathTool::IsFileExsit(path);
    const std::string building = fresh ? path + ".building" : path;
    if (fresh) {
      // Leftovers of a killed run must go, or the new database would start with their rows. The
      // journal goes too, since SQLite could take a stale one for an interrupted transaction of
      // the new file and roll it back into it.
      update::PathTool::DeleteFileInDisk(building);
      update::PathTool::DeleteFileInDisk(building + "-journal");
    }
    sqlite3* db = openForWriting(building, error);
    if (!db) {
      fail(argv[0], error);
      return kFailed;
    }
    bool written = writeRows(db, entry.second, version, !args.has("no-compress"),
                             !args.has("no-encipher"), error, &progress);
    // Closed before the rename, so that the file being moved has no open handle on it.
    update::Sqlite3Tool::CloseDb(db);
    if (written && fresh && std::rename(building.c_str(), path.c_str()) != 0) {
      error = "cannot rename " + building;
      written = false;
    }
    if (!written) {
      // Only a new build may be deleted: without `fresh`, `building` is the existing database
      // itself. Databases finished in earlier rounds stay in place when the run stops here, though
      // their lines in `done` are not printed.
      if (fresh) update::PathTool::DeleteFileInDisk(building);
      fail(argv[0], path + ": " + error + " (this database is unchanged)");
      return kFailed;
    }
    done.push_back(path + ": " + std::to_string(entry.second.size()) + " files");
  }
  progress.Finish();
  for (const std::string& line : done) std::fprintf(out(), "%s\n", line.c_str());
  return kOk;
}

int RunPatch(int argc, char** argv) {
  Args args;
  int status = kOk;
  if (!begin(argc, argv, kPatchUsage, {"from", "to", "version", "out"}, args, status)) {
    return status;
  }
  int version = 0;
  args.requireOptions({"from", "to", "out"});
  args.refusePositional();
  // Looked at only while args.error is empty, so an earlier complaint about the arguments is the
  // one reported.
  if (args.error.empty()) args.intOption("version", 1, INT_MAX, version);
  if (!args.error.empty()) return failUsage(argv[0], args.error, kPatchUsage);
  std::vector<TreeFile> oldFiles, newFiles;
  std::string error;
  if (!listTree(args.options["from"], oldFiles, error) ||
      !listTree(args.options["to"], newFiles, error)) {
    fail(argv[0], error);
    return kFailed;
  }
  // Begins with every old file and loses each name met in the new tree, so what is left after the
  // loop is what was removed. With a, b, c in OLD_DIR and b (edited), c (same), d in NEW_DIR, the
  // patch carries b and d, and a remains here.
  std::map<std::string, std::string> oldByName;
  for (const TreeFile& f : oldFiles) oldByName[f.name] = f.path;

  std::vector<TreeFile> carried;
  std::vector<std::string> report;
  for (const TreeFile& f : newFiles) {
    auto old = oldByName.find(f.name);
    if (old == oldByName.end()) {
      carried.push_back(f);
      report.push_back("added\t" + f.name);
      continue;
    }
    // Whole contents are compared, so a file that differs only in its time stamp is not carried.
    // Both copies are in memory at once.
    std::string a, b;
    if (!readWholeFile(old->second, a) || !readWholeFile(f.path, b)) {
      fail(argv[0], "cannot read " + f.name);
      return kFailed;
    }
    // Erased whether or not the content changed, otherwise a kept file would be reported as
    // removed. The iterator is invalid from here on, which is why old->second is read above.
    oldByName.erase(old);
    if (a != b) {
      carried.push_back(f);
      report.push_back("changed\t" + f.name);
    }
  }
  // Only the carried names are checked, as unchanged files never reach the database.
  if (!checkNames(argv[0], carried)) {
    fail(argv[0], "nothing written");
    return kFailed;
  }

  // Built beside the target and renamed over it, so FILE.pkdb is never half written.
  const std::string target = args.options["out"];
  const std::string building = target + ".building";
  update::PathTool::DeleteFileInDisk(building);
  update::PathTool::DeleteFileInDisk(building + "-journal");
  // Opened without the probe that pack uses, because the file was just deleted. Rows of an
  // existing FILE.pkdb are therefore never merged into the patch.
  sqlite3* db = update::Sqlite3Tool::OpenOrCreateDb(building);
  if (!db) {
    fail(argv[0], "cannot create " + building);
    return kFailed;
  }
  long long total_bytes = 0;
  for (const TreeFile& f : carried) total_bytes += ToolProgress::SizeOf(f.path);
  ToolProgress progress(argv[0], static_cast<long long>(carried.size()), total_bytes);
  const bool written = writeRows(db, carried, version, !args.has("no-compress"),
                                 !args.has("no-encipher"), error, &progress);
  progress.Finish();
  update::Sqlite3Tool::CloseDb(db);
  // `written` is tested first, so an incomplete database is never renamed over the target. If it
  // is true inside the branch, the rename was what failed, and that picks the message.
  if (!written || std::rename(building.c_str(), target.c_str()) != 0) {
    update::PathTool::DeleteFileInDisk(building);
    fail(argv[0], written ? "cannot write " + target : error);
    return kFailed;
  }
  for (const std::string& line : report) std::fprintf(out(), "%s\n", line.c_str());
  for (const auto& gone : oldByName) {
    std::fprintf(out(), "removed\t%s\t(not in the patch: a patch cannot remove files)\n",
                 gone.first.c_str());
  }
  std::fprintf(out(), "%s: %zu files at version %d\n", target.c_str(), carried.size(), version);
  return kOk;
}

}  // namespace rrtool
