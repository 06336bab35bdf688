/*
 * Resolves file names, reads whole files into Data and writes them back. A read first turns its
 * name into a full path, then decides whether that path is a package asset or an ordinary file;
 * assets get an extra check before both kinds meet in the same reading code. Relative names are
 * read from the resource root but written under the writable path. Failures are reported by an
 * empty Data or false, not by exceptions of this code's own.
 */
#include "engine/platform/file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/base/log.h"
#include "engine/platform/fault_injection.h"

namespace engine {
namespace {

FileUtils* g_file_utils = nullptr;

std::string withSlash(const std::string& path) {
  // An empty path stays empty, because adding a slash would turn it into the file system root.
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

// The package's asset manager cannot reach outside the package; a ".." segment in an asset
// name would here, so such names find nothing.
bool leavesAssets(const std::string& name) {
  // Checks whole segments between slashes: "a/../b" is refused, while "a/..b" passes.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

FileUtils* FileUtils::getInstance() {
  // Created on first use without a lock. After destroyInstance the next call makes a fresh object,
  // so earlier pointers must not be kept.
  if (!g_file_utils) g_file_utils = new FileUtils;
  return g_file_utils;
}

void FileUtils::destroyInstance() {
  delete g_file_utils;
  g_file_utils = nullptr;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
  resource_root_ = withSlash(path);
}

void FileUtils::setWritablePath(const std::string& path) { writable_path_ = withSlash(path); }

std::string FileUtils::fullPathForFilename(const std::string& name, bool /*flag*/) const {
  if (isAbsolutePath(name)) return name;
  return resource_root_ + name;
}

// Relative paths and absolute paths under an absolute resource root are assets; other absolute
// paths return false and leave name untouched. With root "/data/res/", the path
// "/data/res/assets/a.png" becomes "a.png". The root's closing slash keeps "/data/res2/a.png" from
// matching.
bool FileUtils::assetNameFor(const std::string& path, std::string* name) const {
  if (!isAbsolutePath(path)) {
    *name = path;
  } else if (!resource_root_.empty() && isAbsolutePath(resource_root_) &&
             path.compare(0, resource_root_.size(), resource_root_) == 0) {
    *name = path.substr(resource_root_.size());
  } else {
    return false;
  }
  // The package keeps its assets under "assets/"; its asset manager names them without it.
  static const std::string kPrefix = "assets/";
  if (name->compare(0, kPrefix.size(), kPrefix) == 0) name->erase(0, kPrefix.size());
  return true;
}

Data FileUtils::readFile(const std::string& path, bool terminate, const std::string& shown) const {
  Data data;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  struct stat st;
  // The size is taken from the open handle, so it describes the very file being read. Directories,
  // other special files and empty files count as failures.
  if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    if (f) std::fclose(f);
    log("Get data from file( %s ) failed!", shown.c_str());
    return data;
  }
  std::size_t size = static_cast<std::size_t>(st.st_size);
  // The terminator is an extra zero byte that is not part of the reported size: a 5-byte file gets
  // a 6-byte buffer and size 5.
  std::vector<std::uint8_t> buf(size + (terminate ? 1 : 0), 0);
  std::size_t got = FaultInjection::fread(buf.data(), 1, size, f);
  std::fclose(f);
  // A partial read is thrown away, so the caller gets the whole file or an empty Data.
  if (got != size) {
    log("Get data from file( %s ) failed!", shown.c_str());
    return data;
  }
  data.adopt(std::move(buf), size);
  return data;
}

Data FileUtils::readAsset(const std::string& name, const std::string& path,
                          bool terminate) const {
  std::string file = resource_root_ + name;
  struct stat st;
  // The segment check comes first, so a refused name never reaches the file system.
  if (leavesAssets(name) || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    log("getData asset is nullptr : %s", name.c_str());
    return Data();
  }
  return readFile(file, terminate, path);
}

Data FileUtils::getData(const std::string& path, bool terminate) const {
  if (path.empty()) return Data();
  std::string asset;
  if (assetNameFor(path, &asset)) return readAsset(asset, path, terminate);
  return readFile(path, terminate, path);
}

Data FileUtils::getDataFromFile1(const std::string& name, bool terminate, bool flag) const {
  // The reader receives the name unresolved. Both the switch and a reader must be set, otherwise
  // the lookup falls through to files.
  if (use_db_ && db_reader_) return db_reader_(name, terminate, flag);
  return getData(fullPathForFilename(name, flag), terminate);
}

// Loads into an existing Data to save an allocation when its capacity suffices. Use the content
// only after true: a failed read may already have changed a reused buffer, whereas the branch with
// a new buffer replaces the old data only on success.
bool FileUtils::setDataFromFile(Data* data, const std::string& name) const {
  if (!data) return false;
  std::string path = fullPathForFilename(name, true);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  struct stat st;
  bool ok = f && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (ok) {
    std::size_t size = static_cast<std::size_t>(st.st_size);
    if (data->capacity() >= size) {
      // Reuse the buffer: only the meaningful size changes.
      data->resize(size);
      ok = std::fread(data->getBytes(), 1, size, f) == size;
    } else {
      std::vector<std::uint8_t> buf(size);
      ok = std::fread(buf.data(), 1, size, f) == size;
      if (ok) data->adopt(std::move(buf), size);
    }
  }
  if (f) std::fclose(f);
  if (!ok) log("Get data from file(%s) failed!", name.c_str());
  return ok;
}

std::string FileUtils::getStringFromFile(const std::string& name) const {
  // Asks for the terminating zero byte, which the size leaves out.
  Data d = getData(fullPathForFilename(name), true);
  return d.toString();
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& path) const {
  std::string full = isAbsolutePath(path) ? path : writable_path_ + path;
  std::FILE* f = std::fopen(full.c_str(), "wb");
  if (!f) {
    log("FileUtils: cannot write %s", full.c_str());
    return false;
  }
  // Empty data skips fwrite and still succeeds, leaving a file of zero length.
  bool ok = data.getSize() == 0 || std::fwrite(data.getBytes(), 1, data.getSize(), f) ==
                                       data.getSize();
  // Closing flushes buffered bytes, so a full disk may show up only here. fclose stands on the
  // left so that it runs even after a failed write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) log("FileUtils: cannot write %s", full.c_str());
  return ok;
}

bool FileUtils::writeStringToFile(const std::string& text, const std::string& path) const {
  return writeDataToFile(Data::fromString(text), path);
}

bool FileUtils::isFileExist(const std::string& name) const {
  if (name.empty()) return false;
  std::string path = fullPathForFilename(name);
  std::string asset;
  // Follows the same asset rules as getData. An empty file exists by this test, although reading
  // it reports failure.
  bool is_asset = assetNameFor(path, &asset);
  if (is_asset && leavesAssets(asset)) return false;
  std::string file = is_asset ? resource_root_ + asset : path;
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::createDirectory(const std::string& path) const {
  if (path.empty()) return false;
  std::string cur;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Creates the parents in turn: "/a/b" makes "/a", then "/a/b". Searching from pos + 1 steps
    // over the leading slash, and when no slash is left, substr takes the full path for the last
    // round.
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty() || cur == "/") continue;
    // A level that is already there is fine. The same error arises when a plain file has that
    // name, hence the final directory check.
    if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
      log("FileUtils: cannot create directory %s", cur.c_str());
      return false;
    }
  }
  return isDirectoryExist(path);
}

// Takes the path as given, without adding a root. A missing file gives false.
bool FileUtils::removeFile(const std::string& path) const { return ::unlink(path.c_str()) == 0; }

}  // namespace engine
