/*
 * Turns game file paths into hash triples and supplies the disk and string helpers around them.
 * Path handling rests on a pair of steps: BreakPaths cuts a path into elements and
 * GeneratePathFromStrVec joins them again, while GetParentPath and CombinePath edit the list in
 * between. Both file writers use that route to find the parent directory and create it before they
 * open the file. No state is kept between calls; results come back through return values and out
 * parameters.
 */
#include "update/path_tool.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/log.h"
#include "update/hash_string.h"
#include "update/md5.h"

namespace update {
namespace {

// Directory paths are built in buffers of this size, so a path may hold at most 1023 characters.
constexpr std::size_t kMaxDirPath = 1024;

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Independent of the locale: bytes outside 'A'..'Z' pass unchanged, so multi-byte UTF-8 characters
// survive.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Only the text is lower-cased, so the prefix must be given in lower case.
bool startsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (lowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

PathHashInfo PathTool::GetPathHashInfo(const char* path) {
  PathHashInfo info;
  GetPathHashInfo(info, path);
  return info;
}

void PathTool::GetPathHashInfo(PathHashInfo& out, const char* path) {
  out.hash0 = hashString(path, 0);
  out.hash1 = hashString(path, 1);
  out.hash2 = hashString(path, 2);
}

bool PathTool::IsFileExsit(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool PathTool::GetFileSize(const std::string& path, unsigned int& size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    size = 0;
    return false;
  }
  size = static_cast<unsigned int>(st.st_size);
  return true;
}

bool PathTool::DeleteFileInDisk(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool PathTool::CreateDirectoryInDisk(const std::string& path) {
  if (path.size() >= kMaxDirPath) return false;
  std::string prefix;
  prefix.reserve(path.size() + 1);
  // The component before a leading '/' is empty and gets skipped below, so the root is seeded
  // here; without it "/a/b" would be created relative to the working directory.
  if (!path.empty() && path[0] == '/') prefix = "/";
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t end = path.find_first_of("\\/", i);
    const std::size_t stop = end == std::string::npos ? path.size() : end;
    // An empty component, as in "a//b", is skipped; the prefix grows "a", "a/", "a/b", with one
    // mkdir for each real component.
    if (stop > i) {
      prefix.append(path, i, stop - i);
      if (::mkdir(prefix.c_str(), 0777) != 0) {
        struct stat st;
        if (::stat(prefix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
        // Any other failure (already there, no permission on an ancestor we only pass
        // through) does not stop the walk.
      }
      prefix += '/';
    }
    i = stop + 1;
  }
  return true;
}

bool PathTool::SaveDataToFile(const std::string& path, const void* bytes, unsigned int size) {
  if (IsFileExsit(path) && !DeleteFileInDisk(path)) return false;
  // The result is ignored because fopen fails anyway when the directory is missing.
  CreateDirectoryInDisk(GetParentPath(path));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // fwrite of zero bytes returns 0, so size 0 is accepted up front and leaves an empty file,
  // unlike in CopyFileToTarget.
  const bool written = size == 0 || std::fwrite(bytes, size, 1, f) == 1;
  // Closed in its own statement so that the handle is released even after a failed write; closing
  // also flushes buffered bytes, so it can fail by itself.
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

// An existing file is truncated in place rather than deleted first, so a failed write does not
// bring the old content back.
bool PathTool::CopyFileToTarget(const void* bytes, unsigned int size, const std::string& path) {
  if (!IsFileExsit(path)) CreateDirectoryInDisk(GetParentPath(path));
  FILE* f = std::fopen(path.c_str(), "wb+");
  if (!f) {
    engine::log("PathTool::CopyFileToTarget open tar_path failed:%s", path.c_str());
    return false;
  }
  // fwrite of zero bytes reports 0 items, so an empty buffer is a failed copy.
  const bool written = size != 0 && std::fwrite(bytes, size, 1, f) == 1;
  // The write may only have reached the stdio buffer; a failing close is a failed copy too.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    engine::log("PathTool::CopyFileToTarget failed!!!  tar_path:%s", path.c_str());
    return false;
  }
  engine::log("PathTool::CopyFileToTarget Succeeded!!!  tar_path:%s", path.c_str());
  return true;
}

std::string PathTool::GetFileMd5(const std::string& path) {
  // Stays all zero when the file cannot be opened, which gives the 32 zeros.
  unsigned char digest[16] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    std::vector<unsigned char> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
      const long end = std::ftell(f);
      // ftell reports failure as -1, so this test rejects both an error and an empty file.
      if (end > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<std::size_t>(end));
        // Shrinks the buffer to the bytes really read, so that zero filler from the first resize
        // never enters the hash.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
      }
    }
    std::fclose(f);
    MD5_buffer(digest, bytes.data(), bytes.size());
  }
  return MD52String(digest);
}

std::string PathTool::StringReplace(const std::string& text, const std::string& from,
                                    const std::string& to) {
  std::string out = text;
  // An empty pattern matches at every position, so the loop below would never end.
  if (from.empty()) return out;
  std::size_t pos = 0;
  while ((pos = out.find(from, pos)) != std::string::npos) {
    out.replace(pos, from.size(), to);
    // Continues behind the inserted text, so a replacement that contains the pattern is not
    // replaced again: "a" to "aa" turns "aXa" into "aaXaa" and stops.
    pos += to.size();
  }
  return out;
}

std::string PathTool::NormalizePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

void PathTool::StringToLowerCase(std::string& text) {
  for (char& c : text) c = lowerAscii(c);
}

bool PathTool::StringStartWith(const std::string& text, const std::string& prefix,
                               bool ignoreCase) {
  if (prefix.empty() || text.size() < prefix.size()) return false;
  if (!ignoreCase) return text.compare(0, prefix.size(), prefix) == 0;
  std::string head = text.substr(0, prefix.size());
  StringToLowerCase(head);
  return head == prefix;
}

void PathTool::StringTrim(std::string& text, bool left, bool right) {
  // Text made only of trimmed characters is emptied here, leaving nothing for the left pass. Line
  // feeds are not trimmed.
  if (right) {
    std::size_t n = text.size();
    while (n > 0 && isTrimmed(text[n - 1])) --n;
    text.erase(n);
  }
  if (left) {
    std::size_t n = 0;
    while (n < text.size() && isTrimmed(text[n])) ++n;
    text.erase(0, n);
  }
}

// With "," as delimiter, "a,,b" gives "a" and "b", while "," alone gives no token. With maximum 1,
// "a,b,c" gives "a" and "b,c".
std::vector<std::string> PathTool::StringSplit(const std::string& text,
                                               const std::string& delimiters, unsigned int maximum,
                                               bool keepDelimiters) {
  std::vector<std::string> tokens;
  // Room for maximum + 1 tokens (10 without a maximum), but never more than the text can
  // yield: a huge maximum must not turn into a huge allocation.
  const std::size_t most = text.size() + 1;
  const std::size_t wanted = maximum ? std::size_t(maximum) + 1 : 10;
  tokens.reserve(wanted < most ? wanted : most);
  const std::size_t npos = std::string::npos;
  unsigned int steps = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = text.find_first_of(delimiters, start);
    // True only for a delimiter at the very start, since later rounds begin on a non-delimiter.
    // The round still counts as a step, so ",a,b" with maximum 1 gives the single token "a,b".
    if (pos == start && pos != npos) {
      start = pos + 1;
    } else if (pos == npos || (maximum && steps == maximum)) {
      // Reached only with start inside the text, or for the empty text (one empty token).
      if (start != npos) tokens.push_back(text.substr(start));
      break;
    } else {
      tokens.push_back(text.substr(start, pos - start));
      // For "a, b" with the delimiters ", " the tokens are "a", ", " and "b". A leading run is not
      // kept, because it takes the first branch.
      if (keepDelimiters) {
        const std::size_t after = text.find_first_not_of(delimiters, pos);
        tokens.push_back(after == npos ? text.substr(pos) : text.substr(pos, after - pos));
      }
      start = pos + 1;
    }
    start = text.find_first_not_of(delimiters, start);
    ++steps;
    if (start == npos) break;  // only delimiters remain
  }
  return tokens;
}

std::vector<std::string> PathTool::BreakPaths(const std::string& path) {
  std::string rest = NormalizePath(path);
  std::vector<std::string> elements;
  for (const char* scheme : {"http://", "ftp://"}) {
    if (startsWithNoCase(rest, scheme)) {
      const std::size_t n = std::strlen(scheme);
      elements.push_back(rest.substr(0, n));
      rest.erase(0, n);
      break;
    }
  }
  // An empty rest still yields one empty token, which the check drops, so an empty path has no
  // elements.
  for (std::string& e : StringSplit(rest, "/", 0, false)) {
    if (!e.empty()) elements.push_back(std::move(e));
  }
  return elements;
}

std::string PathTool::GeneratePathFromStrVec(const std::vector<std::string>& elements) {
  std::string out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) {
      const std::string& prev = elements[i - 1];
      // The size test comes first because size() - 3 is unsigned and would wrap for a shorter
      // element.
      const bool afterScheme =
          i == 1 && prev.size() >= 3 && prev.compare(prev.size() - 3, 3, "://") == 0;
      if (!afterScheme) out += '/';
    }
    out += elements[i];
  }
  return out;
}

// "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt" gives an empty string, for which
// CreateDirectoryInDisk does nothing and returns true.
std::string PathTool::GetParentPath(const std::string& path) {
  std::vector<std::string> elements = BreakPaths(path);
  if (!elements.empty()) elements.pop_back();
  const std::string joined = GeneratePathFromStrVec(elements);
  // BreakPaths drops the leading separator, so it is looked up in the original path; a leading
  // backslash comes back as '/'.
  const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
  return absolute ? "/" + joined : joined;
}

// "/a/b" with "../c" becomes "/a/c". Dots already in the base are kept as elements, and a leading
// separator in `relative` has no effect.
std::string PathTool::CombinePath(const std::string& base, const std::string& relative) {
  std::vector<std::string> elements = BreakPaths(base);
  for (const std::string& e : BreakPaths(relative)) {
    if (e == "..") {
      // Surplus ".." elements are ignored once the list is empty, so "/a" with "../../b" gives
      // "/b".
      if (!elements.empty()) elements.pop_back();
    } else if (e != ".") {
      elements.push_back(e);
    }
  }
  const std::string joined = GeneratePathFromStrVec(elements);
  const bool absolute = !base.empty() && (base[0] == '/' || base[0] == '\\');
  return absolute ? "/" + joined : joined;
}

}  // namespace update
