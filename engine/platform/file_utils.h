// FileUtils: how the engine names and reads files. One instance, created on first use.
//
// Two roots. The default resource directory holds the application package's assets (on the
// device they live inside the package under "assets/"); relative names denote entries there.
// The writable path is the update root, where downloaded and generated files go.
//
// Names:
//   fullPathForFilename(name): a name beginning with '/' is returned unchanged; any other name
//   is the default resource directory followed by the name (no search paths).
// Plain data read, getData(path, terminate):
//   an empty path yields empty data; a path inside the resource directory, or a relative path,
//   is an asset: its relative name is read from the assets (a leading "assets/" is dropped, as
//   the package's asset manager would; a name with a ".." segment finds nothing, as the asset
//   manager cannot leave the package); any other absolute path is read from the file system.
//   A missing asset logs "getData asset is nullptr : %s"; a missing, unreadable or empty file
//   logs "Get data from file( %s ) failed!". With `terminate` one zero byte follows the data,
//   not counted in its size.
// Game-file read, getDataFromFile1(name, terminate, flag):
//   with the use-database switch off, getData(fullPathForFilename(name, flag), terminate);
//   with it on, the database reader installed by the patch store answers (the plain read when
//   none is installed).
//
// Main thread, except the reads themselves (getData, getDataFromFile1 with the switch off,
// isFileExist), which touch no shared state and may run on workers.
#pragma once

#include <functional>
#include <string>

#include "engine/base/data.h"

namespace engine {

class FileUtils {
 public:
  using DatabaseReader =
      std::function<Data(const std::string& name, bool terminate, bool flag)>;

  static FileUtils* getInstance();
  static void destroyInstance();

  // Stored with a trailing '/' (unless empty).
  void setDefaultResourceRootPath(const std::string& path);
  const std::string& getDefaultResourceRootPath() const { return resource_root_; }
  // Stored with a trailing '/' (unless empty).
  void setWritablePath(const std::string& path);
  const std::string& getWritablePath() const { return writable_path_; }

  // `flag` chose between two scratch strings in the original interface; the result here is a
  // value, so both forms can be held at once either way.
  std::string fullPathForFilename(const std::string& name, bool flag = false) const;

  Data getData(const std::string& path, bool terminate) const;
  Data getDataFromFile1(const std::string& name, bool terminate, bool flag) const;
  // Reads fullPathForFilename(name, true) straight from the file system into `data`, reusing its
  // buffer when large enough. Logs "Get data from file(<name>) failed!" and returns false when
  // the file cannot be read.
  bool setDataFromFile(Data* data, const std::string& name) const;
  // The data read with terminate, as text (empty when nothing was found).
  std::string getStringFromFile(const std::string& name) const;
  // Writes the bytes to `path` (absolute, or relative to the writable path), replacing it.
  bool writeDataToFile(const Data& data, const std::string& path) const;
  bool writeStringToFile(const std::string& text, const std::string& path) const;

  // True when the name (as fullPathForFilename resolves it) is an existing regular file.
  bool isFileExist(const std::string& name) const;
  bool isDirectoryExist(const std::string& path) const;
  bool isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }
  // Creates the directory and its missing parents. True when it exists afterwards.
  bool createDirectory(const std::string& path) const;
  bool removeFile(const std::string& path) const;

  // The use-database switch.
  void setUseDB(bool use) { use_db_ = use; }
  bool isUseDB() const { return use_db_; }
  // The patch store's reader for getDataFromFile1 with the switch on. Empty clears it.
  void setDatabaseReader(DatabaseReader reader) { db_reader_ = std::move(reader); }
  bool hasDatabaseReader() const { return static_cast<bool>(db_reader_); }

 private:
  FileUtils() = default;
  // Asset name for a path, or false when the path is a plain file-system path. OUT: name
  bool assetNameFor(const std::string& path, std::string* name) const;
  Data readAsset(const std::string& name, const std::string& path, bool terminate) const;
  // `shown` is the name the failure line reports.
  Data readFile(const std::string& path, bool terminate, const std::string& shown) const;

  std::string resource_root_;
  std::string writable_path_;
  bool use_db_ = false;
  DatabaseReader db_reader_;
};

}  // namespace engine
