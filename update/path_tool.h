// PathTool: stateless path, string and file utilities of the patch store, plus the path hash
// triple of a game file. Every function may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "update/path_hash_info.h"

namespace update {

class PathTool {
 public:
  // hash0/hash1/hash2 = hashString(path, 0/1/2). The path is hashed byte for byte: callers
  // choose its canonical form.
  static PathHashInfo GetPathHashInfo(const char* path);
  static void GetPathHashInfo(PathHashInfo& out, const char* path);

  // Files and directories.
  static bool IsFileExsit(const std::string& path);  // stat succeeds (files and directories)
  static bool GetFileSize(const std::string& path, unsigned int& size);  // OUT: size, 0 on failure
  static bool DeleteFileInDisk(const std::string& path);
  // Creates every missing directory along the path (mode 0777). False when a component exists
  // and is not a directory, or when the path holds 1024 characters or more.
  static bool CreateDirectoryInDisk(const std::string& path);
  // Replaces the file: an existing one is deleted first, parent directories are created. True
  // when the whole buffer was written and the file closed cleanly.
  static bool SaveDataToFile(const std::string& path, const void* bytes, unsigned int size);
  // Writes a buffer to a file (mode "wb+"), creating parent directories for a new file; logs the
  // outcome. A zero-length buffer counts as a failed copy.
  static bool CopyFileToTarget(const void* bytes, unsigned int size, const std::string& path);
  // 32-digit MD5 text of the whole file; 32 zeros for an empty or missing file.
  static std::string GetFileMd5(const std::string& path);

  // Strings.
  static std::string StringReplace(const std::string& text, const std::string& from,
                                   const std::string& to);
  static std::string NormalizePath(const std::string& path);  // '\\' -> '/'
  static void StringToLowerCase(std::string& text);           // ASCII letters only
  // With ignoreCase only the compared head of the text is lower-cased: give the prefix in lower
  // case. An empty prefix yields false.
  static bool StringStartWith(const std::string& text, const std::string& prefix,
                              bool ignoreCase = false);
  // Removes spaces, tabs and carriage returns: the right end first, then the left end.
  static void StringTrim(std::string& text, bool left = true, bool right = true);
  // Tokens between delimiter characters; runs of delimiters never make empty tokens (an empty
  // text yields one empty token). After `maximum` steps (0: no limit) the rest of the text is
  // the last token. With keepDelimiters each run of delimiters after a token is a token too.
  static std::vector<std::string> StringSplit(const std::string& text,
                                              const std::string& delimiters,
                                              unsigned int maximum = 0,
                                              bool keepDelimiters = false);

  // Paths. BreakPaths normalises separators, keeps a leading "http://" or "ftp://" (any case)
  // as the first element and drops empty elements.
  static std::vector<std::string> BreakPaths(const std::string& path);
  // Joins with "/"; a first element ending in "://" is followed directly by the next element.
  static std::string GeneratePathFromStrVec(const std::vector<std::string>& elements);
  // The path without its last element; an absolute path keeps its leading '/'.
  static std::string GetParentPath(const std::string& path);
  // Resolves `relative` against `base` element by element ("." skipped, ".." drops the last
  // base element); an absolute base keeps its leading '/'.
  static std::string CombinePath(const std::string& base, const std::string& relative);
};

}  // namespace update
