// Shared helpers of the package-database commands: argument parsing, walking a source tree,
// whole-file reads and opening a database for inspection without side effects.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "update/db_file_info.h"

struct sqlite3;

namespace rrtool {

// Parsed command line: "--name value" options, "--flag" switches, and positional words.
struct Args {
  std::map<std::string, std::string> options;
  std::vector<std::string> switches;
  std::vector<std::string> positional;
  bool help = false;
  std::string error;  // set when the line does not parse

  bool has(const std::string& sw) const;
  // OUT: value. False (with error set) when absent or not an integer in [min, max].
  bool intOption(const std::string& name, int min, int max, int& value);
  // Unless an error is set already: "missing --NAME" for the first of `names` not given.
  void requireOptions(std::initializer_list<const char*> names);
  // Unless an error is set already: "unexpected WORD" when any positional word was given.
  void refusePositional();
};

// valueOptions take a value; switchOptions do not. Anything else beginning with "--" is an
// error.
Args parseArgs(int argc, char** argv, const std::vector<std::string>& valueOptions,
               const std::vector<std::string>& switchOptions);

// Prints "rrtool <command>: <message>" to standard error.
void fail(const char* command, const std::string& message);
// fail(), then the command's usage text to standard error. Returns the bad-usage status.
int failUsage(const char* command, const std::string& message, const char* usage);

// A command made of subcommands ("rrtool terrain build ..."): runs the one named by argv[1]
// with argv[1] as its own argv[0]; "--help" prints the usage; anything else prints it to
// standard error and gives the bad-usage status.
struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
};
int runSubcommand(int argc, char** argv, std::initializer_list<Subcommand> subcommands,
                  const char* usage);

// One file of a source tree. `name` is relative to the root, '/'-separated.
struct TreeFile {
  std::string name;
  std::string path;
};
// Every regular file below root, sorted by name. OUT: error when the tree cannot be read.
bool listTree(const std::string& root, std::vector<TreeFile>& files, std::string& error);

// OUT: bytes. False when the file cannot be read whole.
bool readWholeFile(const std::string& path, std::string& bytes);

// The package database a game path belongs to (by the first letter of its top-level
// directory), e.g. "script.pkdb"; null when the path has no directory or maps to none.
const char* packageDbFor(const std::string& name);

// Opens a database read-only and checks its format version, without the library's habit of
// moving a wrong file aside (a tool must not rename the user's input). OUT: error.
sqlite3* openForReading(const std::string& path, std::string& error);

class ToolProgress;

// Writes the files as rows of `db` inside one transaction (all or none): md5 of the plain
// bytes, the given version, compressed and enciphered as asked; each file is counted on
// `progress` when given. OUT: error.
bool writeRows(sqlite3* db, const std::vector<TreeFile>& files, int version, bool compress,
               bool encipher, std::string& error, ToolProgress* progress = nullptr);

// Finds names that map to no package database and names that share a key (the key folds
// letter case). Each problem is printed to standard error. True when there is none.
bool checkNames(const char* command, const std::vector<TreeFile>& files);

// Every row without content, after checking that the file is sound (SQLite's quick check),
// that the table of files has its columns and that every row was read. Problems are printed to
// standard error prefixed with `command`. OUT: rows. False when any check fails.
bool readAllRows(sqlite3* db, const char* command, std::vector<update::DbFileInfo>& rows);

// Whether decoded content has the md5 its row records (printed when not).
bool contentMatchesMd5(const update::DbFileInfo& row, const unsigned char* data, unsigned long size,
                       const char* command);

// Decodes every row and checks its key, length and md5. Problems are printed to standard error
// prefixed with `command`. OUT: count of rows checked. True when every row is sound.
bool verifyRows(sqlite3* db, const char* command, int& count);

}  // namespace rrtool
