/*
 * Implements three read-only commands on one package or patch database: a sorted listing, the
 * decoded bytes of one file, and a check of the whole content. Each goes through start(), which
 * either hands back an open database or leaves the exit status to return. The command then
 * collects what it needs and closes the database before its own final message. Results go to
 * out(), failures through fail() under the name in argv[0].
 */
#include "tools/rrtool/db_commands.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/rrtool/command.h"
#include "tools/rrtool/tool_support.h"
#include "update/md5.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace rrtool {
namespace {

const char kLsUsage[] =
    "usage: rrtool ls DB\n"
    "Lists the files of a package or patch database, one per line, sorted by name:\n"
    "  version  stored-bytes  plain-bytes  flags  md5  name\n"
    "flags: z = compressed, c = enciphered, - = stored as is.\n";
const char kCatUsage[] =
    "usage: rrtool cat DB PATH\n"
    "Writes the decoded bytes of the file PATH (e.g. script/ui/main.lua) to standard output.\n";
const char kVerifyUsage[] =
    "usage: rrtool verify DB\n"
    "Decodes every file of the database and checks its key, its length and its md5.\n"
    "Exits with status 1 when any file does not check out.\n";

// Common start of the three commands: parse, answer --help, open the database.
// OUT: status when the command should end at once.
sqlite3* start(int argc, char** argv, const char* usage, std::size_t positional, Args& args,
               int& status) {
  args = parseArgs(argc, argv, {}, {});
  // A placeholder: each path that returns null replaces it, so callers may return status whenever
  // they get no database.
  status = -1;
  if (args.help) {
    std::fputs(usage, out());
    status = kOk;
    return nullptr;
  }
  // An error from parsing wins over the count. Both checks come before positional[0] is read
  // below, which needs at least one argument.
  if (args.error.empty() && args.positional.size() != positional) {
    args.error = "wrong number of arguments";
  }
  if (!args.error.empty()) {
    status = failUsage(argv[0], args.error, usage);
    return nullptr;
  }
  std::string error;
  sqlite3* db = openForReading(args.positional[0], error);
  if (!db) {
    fail(argv[0], error);
    status = kFailed;
  }
  return db;
}

}  // namespace

int RunLs(int argc, char** argv) {
  Args args;
  int status;
  sqlite3* db = start(argc, argv, kLsUsage, 1, args, status);
  if (!db) return status;
  std::vector<update::DbFileInfo> rows;
  const bool readable = readAllRows(db, argv[0], rows);
  update::Sqlite3Tool::CloseDb(db);
  if (!readable) {
    fail(argv[0], args.positional[0] + " cannot be listed");
    return kFailed;
  }
  // Compares bytes, so capitals sort ahead of small letters: "B.lua" comes before "a.lua".
  std::sort(rows.begin(), rows.end(), [](const update::DbFileInfo& a, const update::DbFileInfo& b) {
    return a.file_name < b.file_name;
  });
  for (const auto& r : rows) {
    std::string flags;
    // Only the value 1 earns a letter; a file with both flags shows "zc".
    if (r.zip_flag == 1) flags += 'z';
    if (r.crypto_flag == 1) flags += 'c';
    if (flags.empty()) flags = "-";
    // Fields are separated by tabs, and an empty md5 prints as "-" so that no column is blank.
    std::fprintf(out(), "%d\t%d\t%d\t%s\t%s\t%s\n", r.version, r.data_len, r.unzip_len,
                 flags.c_str(), r.file_md5.empty() ? "-" : r.file_md5.c_str(), r.file_name.c_str());
  }
  return kOk;
}

int RunCat(int argc, char** argv) {
  Args args;
  int status;
  sqlite3* db = start(argc, argv, kCatUsage, 2, args, status);
  if (!db) return status;
  const std::string& name = args.positional[1];
  // Rows are found by the hash of the path, not by comparing names.
  const update::PathHashInfo key = update::PathTool::GetPathHashInfo(name.c_str());
  int version = 0;
  std::string md5;
  // Asking for the row first tells a missing file from one that cannot be decoded, and yields the
  // md5 for the check below.
  if (!update::Sqlite3Tool::QueryFileVersionByHashInfo(db, key, version, md5)) {
    update::Sqlite3Tool::CloseDb(db);
    fail(argv[0], "no file " + name + " in " + args.positional[0]);
    return kFailed;
  }
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const bool decoded = update::Sqlite3Tool::QueryFileResFromDb(db, key, &data, size, false);
  update::Sqlite3Tool::CloseDb(db);
  // Content that decodes to something else than the file (a wrong flag, damaged bytes, another
  // key phrase) is found by its md5 when the row records one.
  update::DbFileInfo row;
  row.file_name = name;
  row.file_md5 = md5;
  unsigned char recorded[16];
  // The parsed bytes are not used; the call only tells whether the row holds a usable md5. Without
  // one, successful decoding alone decides.
  const bool checkable = update::String2MD5(recorded, md5);
  // Nothing has been written yet, so a failed check leaves standard output empty.
  if (!decoded || (checkable && !contentMatchesMd5(row, data, size, argv[0]))) {
    std::free(data);
    fail(argv[0], "cannot decode " + name + " (damaged content or another key phrase)");
    return kFailed;
  }
  // An empty file skips fwrite and counts as written.
  const bool written = size == 0 || std::fwrite(data, 1, size, out()) == size;
  std::free(data);
  // fwrite may only fill the buffer; the flush brings out a late write error while it can still
  // change the status.
  if (!written || std::fflush(out()) != 0) {
    fail(argv[0], "cannot write to standard output");
    return kFailed;
  }
  return kOk;
}

// The count is printed only when verifyRows accepts the whole database.
int RunVerify(int argc, char** argv) {
  Args args;
  int status;
  sqlite3* db = start(argc, argv, kVerifyUsage, 1, args, status);
  if (!db) return status;
  int count = 0;
  const bool sound = verifyRows(db, argv[0], count);
  update::Sqlite3Tool::CloseDb(db);
  if (!sound) {
    fail(argv[0], args.positional[0] + " does not verify");
    return kFailed;
  }
  std::fprintf(out(), "%s: %d files ok\n", args.positional[0].c_str(), count);
  return kOk;
}

}  // namespace rrtool
