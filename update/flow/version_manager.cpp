#include "update/flow/version_manager.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "engine/base/check.h"
#include "engine/base/data.h"
#include "engine/base/log.h"
#include "engine/platform/application.h"
#include "engine/platform/file_utils.h"
#include "engine/script/lua_binding.h"
#include "engine/script/script_engine.h"
#include "resource/i_resource_load_listner.h"
#include "resource/res_service.h"
#include "resource/task.h"
#include "update/flow/patch_db_load_progress_listner.h"
#include "update/hash_string.h"
#include "update/http_client.h"
#include "update/packs_db.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"
#include "update/version_signature.h"

namespace update {

// The worker's way to the manager. The background tasks hold it instead of the manager: a
// manager destroyed while a task is queued or running (released at the end, or collected after
// a script made it with `new`) clears it under the lock, so a running task's work finishes
// first and a task that starts later does nothing.
struct VersionManager::WorkerAnchor {
  std::mutex mutex;
  VersionManager* vm = nullptr;
};

namespace {

VersionManager* g_instance = nullptr;

constexpr const char* kCheckDBTaskName = "task/CheckDBTask";
constexpr const char* kPatchDBTaskName = "task/PatchDBTask";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

unsigned FileSize(const std::string& path) {
  unsigned size = 0;
  PathTool::GetFileSize(path, size);
  return size;
}

void ReleaseHandle(int& handle) {
  if (handle != 0 && engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(handle);
  }
  handle = 0;
}

// ---- tasks and listeners (their completions run on the main thread) ----

// Fetches the remote version file. Only a 200 answer counts: an error page (404, 500, a proxy's
// own page) is a failed fetch, not a version file that lists nothing. The body is bounded and
// the fetch has a total time-out: a server that sends without end neither fills the memory nor
// holds the task worker.
//
// Each URL is tried as the retry policy says (network failures, 5xx, 408 and 429 again after a
// wait, other answers not), then under the next mirror: `urls` holds the version file's URL
// under every mirror, in the order to try.
class LoadVersionTask : public resource::Task {
 public:
  LoadVersionTask(std::vector<std::string> urls, std::size_t max_bytes, long total_ms,
                  const resource::TransferPolicy& policy, bool signed_file)
      : urls_(std::move(urls)),
        max_bytes_(max_bytes),
        total_ms_(total_ms),
        policy_(policy),
        signed_(signed_file) {}
  int Do() override {
    if (!Fetch(urls_, max_bytes_, text_)) return 0;
    if (signed_) {
      // The signature comes from the mirror that served the version file.
      std::string signature;
      if (Fetch({url_ + VersionSignature::kSuffix}, 4096, signature)) {
        signature_ = signature;
      }
      ok_ = true;
    }
    return 1;
  }
  bool Fetch(const std::vector<std::string>& urls, std::size_t max_bytes, std::string& out) {
    ok_ = false;
    // Every attempt shares the fetch's one total time-out.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total_ms_);
    auto left_ms = [&] {
      return static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    for (const std::string& url : urls) {
      for (int attempt = 0;; ++attempt) {
        if (total_ms_ > 0 && left_ms() <= 0) return false;
        HttpClient client;
        client.setTimeOut(HttpClient::kConnectTimeOutMs, total_ms_ > 0 ? left_ms() : 0);
        client.setMaxBodySize(max_bytes);
        url_ = url;
        ok_ = client.sendRequest(url, false, "", "");
        status_ = client.getResponseCode();
        if (client.bodyTooLarge()) {
          engine::log("Remote Version File passes %zu bytes, refused!", max_bytes);
          ok_ = false;
          return false;
        }
        if (ok_) {
          if (client.getData()) out.assign(client.getData(), client.getDataLength());
          if (&urls == &urls_) served_ = static_cast<int>(&url - urls_.data());
          return true;
        }
        // No answer, or one cut off or stalled mid-body, is a network failure.
        const bool cut = client.lastResult() != CURLE_OK && status_ >= 200 && status_ < 300;
        const bool again =
            cut || status_ == 0 || status_ >= 500 || status_ == 408 || status_ == 429;
        if (cut) status_ = 0;
        if (!again || attempt >= policy_.retries || resource::ResService::IsStopping()) break;
        long wait = resource::DownloadJob::BackoffMs(policy_, attempt + 1);
        if (total_ms_ > 0) wait = std::min(wait, std::max(0l, left_ms()));
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      }
    }
    return false;
  }
  void Finish() override {
    if (!VersionManager::HasInstance()) return;
    VersionManager* vm = VersionManager::getInstance();
    if (!ok_) {
      resource::TransferError error;
      error.code =
          status_ >= 300 ? resource::TransferError::kHttp : resource::TransferError::kNetwork;
      error.status = status_ >= 300 ? status_ : 0;
      error.url = url_;
      vm->ReportVersionFetchError(error);
    }
    vm->SetFetchedSignature(signature_);
    if (ok_) vm->VersionFileServedBy(served_);
    vm->LoadVersionFileFinished(ok_, text_);
  }

 private:
  std::vector<std::string> urls_;
  std::size_t max_bytes_;
  long total_ms_;
  resource::TransferPolicy policy_;
  bool signed_;
  std::string text_;
  std::string signature_;
  std::string url_;
  int served_ = -1;  // index into urls_ of the URL that served the version file
  long status_ = 0;
  bool ok_ = false;
};

class CheckDBTask : public resource::Task {
 public:
  explicit CheckDBTask(std::shared_ptr<VersionManager::WorkerAnchor> anchor)
      : anchor_(std::move(anchor)) {}
  int Do() override {
    std::lock_guard<std::mutex> lock(anchor_->mutex);
    VersionManager* vm = anchor_->vm;
    if (!vm) return 0;
    // A merge cut off by a kill or a power loss is settled before the scripts read anything:
    // damaged databases go first (the check below copies the shipped ones in their place),
    // then the merge is finished from its kept file or its pack offered again.
    const bool interrupted = vm->ReplaceDamagedDatabases();
    const bool ok = resource::ResService::getInstance()->CheckPatchDB(
        packs_db, [vm](std::int64_t n) { vm->ReportTaskProgress(n); });
    if (interrupted && ok) vm->FinishInterruptedMerge();
    return ok ? 1 : 0;
  }

 private:
  std::shared_ptr<VersionManager::WorkerAnchor> anchor_;
};

class CheckDbTaskListner : public resource::IResourceLoadListner {
 public:
  void OperationCompleted(unsigned, resource::ResLoadInfo& info) override {
    if (VersionManager::HasInstance()) {
      VersionManager::getInstance()->CheckDBFinished(info.status == resource::kResLoadOk);
    }
  }
  void Free() override { delete this; }
};

// Holds its own copy of the pack: a comparison finished while the task waits rebuilds the
// manager's list, and an index into it could then name another pack, which would be recorded
// as installed without its rows.
class PatchDBTask : public resource::Task {
 public:
  PatchDBTask(std::shared_ptr<VersionManager::WorkerAnchor> anchor, const DiffPackInfo& pack,
              std::string path)
      : anchor_(std::move(anchor)), pack_(pack), path_(std::move(path)) {}
  int Do() override {
    std::lock_guard<std::mutex> lock(anchor_->mutex);
    return anchor_->vm && anchor_->vm->MergePatch(pack_, path_) ? 1 : 0;
  }

 private:
  std::shared_ptr<VersionManager::WorkerAnchor> anchor_;
  DiffPackInfo pack_;
  std::string path_;
};

class PatchDBTaskListner : public resource::IResourceLoadListner {
 public:
  void OperationCompleted(unsigned, resource::ResLoadInfo& info) override {
    if (VersionManager::HasInstance()) {
      VersionManager::getInstance()->MergeTaskFinished(info.status == resource::kResLoadOk);
    }
  }
  void Free() override { delete this; }
};

class LoadPatchDBListener : public resource::IResourceLoadListner {
 public:
  LoadPatchDBListener(std::string path, int index) : path_(std::move(path)), index_(index) {}
  void OperationCompleted(unsigned, resource::ResLoadInfo& info) override {
    if (!VersionManager::HasInstance()) return;
    VersionManager* vm = VersionManager::getInstance();
    vm->SetDeliveredTransfer(resource::ResService::getInstance()->GetLastTransferError());
    vm->LoadPatchDBFinished(index_, path_, info.data, info.size,
                            info.status == resource::kResLoadOk);
  }
  void Free() override { delete this; }

 private:
  std::string path_;
  int index_;
};

class LoadAppPatchListener : public resource::IResourceLoadListner {
 public:
  explicit LoadAppPatchListener(std::string path) : path_(std::move(path)) {}
  void OperationCompleted(unsigned, resource::ResLoadInfo& info) override {
    if (!VersionManager::HasInstance()) return;
    VersionManager* vm = VersionManager::getInstance();
    vm->SetDeliveredTransfer(resource::ResService::getInstance()->GetLastTransferError());
    vm->LoadAppPatchFinished(info.status == resource::kResLoadOk, path_);
  }
  void Free() override { delete this; }

 private:
  std::string path_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

VersionManager* VersionManager::getInstance() {
  if (!g_instance) new VersionManager();
  return g_instance;
}

void VersionManager::releaseInstance() {
  if (g_instance) g_instance->release();
}

bool VersionManager::HasInstance() { return g_instance != nullptr; }

VersionManager::VersionManager()
    : public_key_(UPDATE_PUBLIC_KEY), anchor_(std::make_shared<WorkerAnchor>()) {
  anchor_->vm = this;
  g_instance = this;
}

VersionManager::~VersionManager() {
  {
    // Waits for background work on this manager that is running now.
    std::lock_guard<std::mutex> lock(anchor_->mutex);
    anchor_->vm = nullptr;
  }
  RemoveProgressListener();
  ReleaseHandle(version_info_handle_);
  ReleaseHandle(update_callback_handle_);
  ReleaseHandle(progress_handle_);
  // A script object still pointing here is cut loose (its calls then raise "invalid 'cobj'").
  if (engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->removeScriptObjectByObject(this);
  }
  if (g_instance == this) g_instance = nullptr;
}

std::string VersionManager::UpdateRoot() {
  return engine::FileUtils::getInstance()->getWritablePath();
}

std::string VersionManager::AssetsDir() {
  return engine::FileUtils::getInstance()->getDefaultResourceRootPath();
}

int VersionManager::AppVersionCode() {
  engine::Application* app = engine::Application::getInstance();
  return app ? app->getAppVersionCode() : 0;
}

int VersionManager::TargetPlatform() {
  engine::Application* app = engine::Application::getInstance();
  return app ? app->getTargetPlatform() : 3;
}

void VersionManager::ExecuteScriptHandle(int code, bool ok, bool finished, float progress,
                                         float speed) {
  if (update_callback_handle_ == 0) return;
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  script->pushInt(code);
  script->pushBoolean(ok);
  script->pushBoolean(finished);
  script->pushFloat(progress);
  script->pushFloat(speed);
  script->executeFunctionByHandle(update_callback_handle_, 5);
}

void VersionManager::SetUpdateCallBack(int handle) {
  if (handle == update_callback_handle_) return;
  ReleaseHandle(update_callback_handle_);
  update_callback_handle_ = handle;
}

void VersionManager::ReportTaskProgress(std::int64_t delta) {
  resource::UpdateProgressInfo copy;
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    progress_record_.delta = delta;
    copy = progress_record_;
  }
  resource::ResService::getInstance()->_NotifyUpdateProgressInfo(copy);
}

void VersionManager::ReplaceProgressListener(PatchDBLoadProgressListner* listener) {
  RemoveProgressListener();
  progress_listener_ = listener;
  resource::ResService::getInstance()->AddUpdateProgressListner(listener);
}

void VersionManager::RemoveProgressListener() {
  if (!progress_listener_) return;
  if (resource::ResService::HasInstance()) {
    resource::ResService::getInstance()->RemoveUpdateProgressListner(progress_listener_);
  }
  delete progress_listener_;
  progress_listener_ = nullptr;
}

// ---- start-up reconciliation ----

bool VersionManager::InitLocalFiles() {
  engine::FileUtils* files = engine::FileUtils::getInstance();
  const std::string root = UpdateRoot();
  const std::string assets = AssetsDir();
  const int app_code = AppVersionCode();
  engine::log("write_path %s assets_path %s", root.c_str(), assets.c_str());
  engine::log("apk app version %d", app_code);

  // 2. The version file shipped in the assets.
  PackVersionFile shipped;
  if (shipped.Load("pack_version.xml")) shipped.app_version_code = app_code;
  const std::string shipped_path = files->fullPathForFilename("pack_version.xml");
  if (PathTool::IsFileExsit(shipped_path)) engine::log("apk_version_path %s", shipped_path.c_str());

  // 3. The local one.
  const std::string local_path = LocalVersionPath();
  {
    std::lock_guard<std::mutex> lock(local_mutex_);
    local_ = PackVersionFile();
    if (PathTool::IsFileExsit(local_path)) {
      if (local_.Load(local_path)) {
        engine::log("Load Pack Version File Succeeded: %s!", local_path.c_str());
      } else {
        engine::log("Load Pack Version File Failed: %s!", local_path.c_str());
      }
    }
  }
  engine::log("local apk max pack version %d, apk max pack version %d", local_.max_version,
              shipped.max_version);
  engine::log("local apk app version %d, apk app version %d", local_.app_version_code,
              shipped.app_version_code);

  // 5. A reinstall: a new application over an installed one, or older packs than shipped.
  const int platform = TargetPlatform();
  bool reinstall = platform != 0 && shipped.max_version >= 1 && app_code != local_.app_version_code;
  if (!reinstall) reinstall = local_.max_version < shipped.max_version;

  // 6. The expansion directory.
  expansion_dir_ = root;
  if (platform == 3) {
    const std::string from = "/Android/data/";
    const std::size_t at = root.rfind(from);
    if (at != std::string::npos) {
      expansion_dir_ = root.substr(0, at) + "/Android/obb/" + root.substr(at + from.size());
    }
    if (!expansion_dir_.empty()) PathTool::CreateDirectoryInDisk(expansion_dir_);
  }

  resource::ResService* service = resource::ResService::getInstance();
  if (reinstall) {
    // 7. The installed databases belong to the old application: start again from the shipped
    // ones (InitDB copies them).
    engine::log("new_full_apk try to del old db");
    service->ClosePatchDBs();
    for (const char* const* name = packs_db; *name; ++name) {
      PathTool::DeleteFileInDisk(root + *name);
    }
    for (const OBBPackInfo& obb : local_.obb_pack_infos) {
      if (!obb.valid && IsSafeFileName(obb.file)) {
        PathTool::DeleteFileInDisk(expansion_dir_ + obb.file);
      }
    }
    engine::Data bytes = files->getData(shipped_path, false);
    if (!bytes.isNull()) {
      PathTool::CopyFileToTarget(bytes.getBytes(), static_cast<unsigned>(bytes.getSize()),
                                 local_path);
    }
    std::lock_guard<std::mutex> lock(local_mutex_);
    local_ = PackVersionFile();
    if (local_.Load(local_path)) {
      engine::log("ReLoad Pack Version File Succeeded: %s!", local_path.c_str());
    } else {
      engine::log("ReLoad Pack Version File Failed: %s!", local_path.c_str());
    }
  } else if (!service->IsPatchDBOpen()) {
    service->OpenPatchDB(packs_db, false);
    // A database file that is there but does not open (damaged, not a database) has been moved
    // aside by the open; InitDB copies the shipped one in its place, which lacks every pack
    // merged since: those are offered again, so the game always starts.
    bool replaced = false;
    for (const char* const* name = packs_db; *name; ++name) {
      // An empty file (a creation cut off before its first commit) held no packs.
      unsigned aside = 0;
      if (service->GetPatchDB((*name)[0]) || !PathTool::IsFileExsit(root + *name + ".old") ||
          !PathTool::GetFileSize(root + *name + ".old", aside) || aside == 0) {
        continue;
      }
      engine::log("patch db %s does not open, replaced from the shipped copy", *name);
      PathTool::DeleteFileInDisk(root + *name);
      PathTool::DeleteFileInDisk(root + *name + ".old");
      replaced = true;
    }
    if (replaced) {
      std::lock_guard<std::mutex> lock(local_mutex_);
      OfferShippedPacksAgain();
      engine::log("the packs after version %d are offered again", local_.max_version);
    }
  }

  // 8. Remember the application version the files now belong to.
  if (local_.app_version_code != app_code) {
    std::lock_guard<std::mutex> lock(local_mutex_);
    local_.app_version_code = app_code;
    local_.Save(local_path);
  }

  // 9. A package for the running version has been installed already.
  PathTool::DeleteFileInDisk(Format("%spatchs/%d.apk", root.c_str(), app_code));

  // 10. Expansion packs that are complete on disk.
  engine::log("start OBBPackInfoArray %d", static_cast<int>(local_.obb_pack_infos.size()));
  for (const OBBPackInfo& obb : local_.obb_pack_infos) {
    const std::string path = expansion_dir_ + obb.file;
    engine::log("OBBPackInfoArray file %s %d %d", path.c_str(), obb.valid ? 1 : 0, obb.id);
    if (obb.valid && IsSafeFileName(obb.file) && PathTool::IsFileExsit(path) &&
        FileSize(path) == static_cast<unsigned>(obb.size)) {
      service->OpenExpansionDB(obb.id, path.c_str());
    }
  }
  engine::log("end InitLocalFiles %s %s", root.c_str(), assets.c_str());
  return true;
}

// ---- package databases ----

void VersionManager::InitDB() {
  const std::string root = UpdateRoot();
  if (root.empty()) {
    ExecuteScriptHandle(kStepInitDB, false, false, 1, 0);
    return;
  }
  PathTool::CreateDirectoryInDisk(root + "patchs");
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    progress_record_.SetName(kCheckDBTaskName);
    progress_record_.total = 6;
  }
  ReplaceProgressListener(new PatchDBLoadProgressListner(kCheckDBTaskName, 0, kStepInitDB));
  resource::ResService::getInstance()->RequestAsyncTask(kCheckDBTaskName, new CheckDBTask(anchor_),
                                                        new CheckDbTaskListner);
}

void VersionManager::CheckDBFinished(bool ok) {
  RemoveProgressListener();
  engine::log(ok ? "InitDB Succeeded!" : "InitDB Failed!");
  ExecuteScriptHandle(kStepInitDB, ok, ok, ok ? 1.0f : 0.0f, 0);
}

// ---- remote version and comparison ----

void VersionManager::GetVersionInfo(int handle, const std::string& url) {
  if (handle != version_info_handle_) {
    ReleaseHandle(version_info_handle_);
    version_info_handle_ = handle;
  }
  last_error_ = UpdateError();
  // The version file lives under the mirrors too when its URL begins with the remote path or
  // one of them.
  std::vector<std::string> urls;
  version_mirrors_.clear();
  const std::vector<std::string> bases = MirrorOrder();
  for (const std::string& prefix : KnownBases()) {
    if (prefix.empty() || url.compare(0, prefix.size(), prefix) != 0) continue;
    for (std::size_t k = 0; k < bases.size(); ++k) {
      urls.push_back(bases[k] + url.substr(prefix.size()));
      if (!mirrors_.empty()) {
        version_mirrors_.push_back(
            static_cast<int>((static_cast<std::size_t>(PreferredMirror()) + k) % mirrors_.size()));
      }
    }
    break;
  }
  if (urls.empty()) urls.push_back(url);
  resource::ResService::getInstance()->DoAsyncTask(new LoadVersionTask(
      urls, version_file_max_bytes_, version_file_timeout_ms_, policy_, !public_key_.empty()));
}

void VersionManager::LoadVersionFileFinished(bool ok, const std::string& text) {
  if (!ok) {
    compare_result_ = kCompareFetchFailed;
    engine::log("Load Remote Version File Failed!");
  } else {
    engine::log("Load Remote Version File Succeeded!");
    PackVersionFile parsed;
    if (!public_key_.empty() && !VersionSignature::Verify(text, fetched_signature_, public_key_)) {
      // Unsigned, or signed with another key, or altered on the way: none of it is used.
      engine::log(fetched_signature_.empty() ? "Remote Version File is not signed, refused!"
                                             : "Remote Version File signature is wrong, refused!");
      compare_result_ = kCompareFetchFailed;
      Fail("bad_signature");
    } else if (parsed.LoadFromData(text, PackVersionFile::kServerForm)) {
      remote_ = parsed;
      compare_result_ = CompareVersionFiles(local_, remote_);
    } else {
      // An answer that is no version file (cut off, empty, an HTML page, another document) is
      // a failed fetch: taken as "nothing to load" it would run stale content as up to date.
      engine::log("Remote Version File Does Not Parse!");
      compare_result_ = kCompareFetchFailed;
      Fail("bad_version_file");
    }
  }
  if (version_info_handle_ == 0) return;
  long long total = 0;
  int local_max = 0;
  std::string local_app;
  {
    // A merge task may be recording a pack in the local file on the worker.
    std::lock_guard<std::mutex> lock(local_mutex_);
    for (const DiffPackInfo& pack : diff_packs_) total += pack.base().size;
    local_max = local_.max_version;
    local_app = local_.app_version;
  }
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  script->pushInt(compare_result_);
  script->pushInt(static_cast<int>(diff_packs_.size()));
  script->pushInt(local_max);
  script->pushInt(remote_.max_version);
  script->pushString(local_app.c_str());
  script->pushString(remote_.app_version.c_str());
  script->pushInt(remote_.app_size);
  script->pushString(remote_.update_url.c_str());
  script->pushNumber(static_cast<double>(total));
  script->executeFunctionByHandle(version_info_handle_, 9);
}

int VersionManager::CompareVersionFiles(const PackVersionFile& local,
                                        const PackVersionFile& remote) {
  // `local` is normally local_, which a merge task may be advancing on the worker.
  std::lock_guard<std::mutex> lock(local_mutex_);
  engine::log("remote app version %d, local app version %d", remote.app_version_code,
              local.app_version_code);
  engine::log("remote pak version %d, local apk version %d", remote.max_version, local.max_version);
  diff_packs_.clear();
  space_checked_ = false;
  refetched_index_ = -1;
  files_done_ = 0;
  bytes_finished_ = 0;
  step_counted_ = 0;
  speed_samples_.clear();
  const int app_code = AppVersionCode();
  if (TargetPlatform() == 3 && app_code != 0 && remote.app_version_code > app_code) {
    next_index_ = -1;
    return kCompareNewApp;
  }
  int start = local.max_version;
  PackInfo latest;
  if (local.GetLatestPack(latest)) start = latest.version;
  remote.GetDiffPacks(start, diff_packs_);
  GetOBBPack(diff_packs_);
  if (diff_packs_.empty()) {
    next_index_ = -1;
    return kCompareNothing;
  }
  next_index_ = 0;
  return kComparePacks;
}

void VersionManager::GetOBBPack(std::vector<DiffPackInfo>& list) const {
  for (const OBBPackInfo& obb : local_.obb_pack_infos) {
    if (!obb.valid) continue;
    const std::string path = expansion_dir_ + obb.file;
    if (PathTool::IsFileExsit(path) && FileSize(path) == static_cast<unsigned>(obb.size)) continue;
    list.insert(list.begin(), DiffPackInfo(obb));
  }
}

std::vector<int> VersionManager::getDiffArray() const {
  std::vector<int> sizes;
  for (const DiffPackInfo& pack : diff_packs_) sizes.push_back(pack.base().size);
  return sizes;
}

// ---- packs ----

void VersionManager::StartDownload(const std::string& server_path, const std::string& local_path,
                                   std::int64_t expected_size, std::int64_t base, int code,
                                   resource::IResourceLoadListner* listener) {
  resource::ResService* service = resource::ResService::getInstance();
  resource::TransferPolicy policy = policy_;
  policy.mirrors = mirrors_;
  policy.first_mirror = PreferredMirror();
  download_request_id_ =
      service->RequestDownload(server_path.c_str(), hashString(server_path.c_str(), 0), listener,
                               local_path.c_str(), expected_size, policy);
  ReplaceProgressListener(new PatchDBLoadProgressListner(server_path, base, code));
  step_file_ = server_path;
  step_counted_ = base;
}

bool VersionManager::LoadNextDiffPatch(int position) {
  next_index_ = position - 1;
  return LoadNextDiffPatch();
}

bool VersionManager::IsSafePackName(const std::string& name) {
  return (name.empty() || name[0] != '/') && name.find("..") == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// An expansion file is a file inside the expansion directory: an empty name would be the
// directory itself (and start-up deletes files of packs that are no longer valid).
bool VersionManager::IsSafeFileName(const std::string& name) {
  return !name.empty() && IsSafePackName(name);
}

bool VersionManager::LoadNextDiffPatch() {
  if (next_index_ < 0 || next_index_ >= static_cast<int>(diff_packs_.size())) return false;
  const int index = next_index_;
  const DiffPackInfo& pack = diff_packs_[index];
  const PackInfo& base = pack.base();
  if (!IsSafePackName(base.sub_dir) ||
      (pack.type == DiffPackInfo::kOBB && !IsSafeFileName(pack.obb.file))) {
    engine::log("Refused pack with an unsafe path: sub_dir \"%s\" file \"%s\"", base.sub_dir,
                pack.type == DiffPackInfo::kOBB ? pack.obb.file : "");
    ExecuteScriptHandle(kStepDownloadPatch, false, false, 0, 0);
    return false;
  }
  std::string server_path;
  std::string local_path;
  if (pack.type == DiffPackInfo::kOBB) {
    server_path = Format("patchs/%s/%s", base.sub_dir, pack.obb.file);
    local_path = expansion_dir_ + pack.obb.file;
  } else {
    server_path = Format("patchs/%s/main.pkdb", base.sub_dir);
    local_path = Format("%spatchs/%s.pkdb", UpdateRoot().c_str(), base.sub_dir);
  }
  unsigned local_size = FileSize(local_path);
  if (base.size != 0 && local_size >= static_cast<unsigned>(base.size)) {
    if (PathTool::GetFileMd5(local_path) == base.md5) {
      ++next_index_;
      LoadPatchDBFinished(index, local_path, nullptr, 0, true);
      return true;
    }
    PathTool::DeleteFileInDisk(local_path);
    local_size = 0;
  }
  if (!CheckSpace(index)) {
    ExecuteScriptHandle(kStepDownloadPatch, false, false, 0, 0);
    return false;
  }
  StartDownload(server_path, local_path, base.size, local_size, kStepDownloadPatch,
                new LoadPatchDBListener(local_path, index));
  ++next_index_;
  return true;
}

void VersionManager::LoadPatchDBFinished(int index, const std::string& path, const void*, int,
                                         bool ok) {
  RemoveProgressListener();
  const bool known = index >= 0 && index < static_cast<int>(diff_packs_.size());
  const std::string expected = known ? diff_packs_[index].base().md5 : "";
  // What the finished transfer knows (its digest, its mirror); nothing when the pack was on
  // disk already.
  const resource::TransferError transfer = delivered_transfer_;
  delivered_transfer_ = resource::TransferError();
  const std::string md5 = ok && !transfer.md5.empty() ? transfer.md5 : PathTool::GetFileMd5(path);
  if (ok && transfer.served_mirror >= 0) RememberMirror(transfer.served_mirror);
  if (ok && known && md5 != expected && refetched_index_ != index) {
    // A wrong file is fetched once more, from the next mirror when there is one; a second
    // wrong one is reported below and left on disk.
    engine::log("Patch DB md5 mismatch, fetched again: %s %s %s", path.c_str(), md5.c_str(),
                expected.c_str());
    refetched_index_ = index;
    PathTool::DeleteFileInDisk(path);
    if (transfer.served_mirror >= 0 && mirrors_.size() > 1) {
      preferred_mirror_ = (transfer.served_mirror + 1) % static_cast<int>(mirrors_.size());
    }
    next_index_ = index;
    LoadNextDiffPatch();
    return;
  }
  if (!ok || !known || md5 != expected) {
    engine::log("Load Patch DB Failed: %s! %d %s %s", path.c_str(), ok ? 1 : 0, md5.c_str(),
                expected.c_str());
    if (!ok) {
      FailTransfer(transfer);
    } else {
      Fail("bad_md5");
    }
    ExecuteScriptHandle(kStepDownloadPatch, false, false, 0, 0);
    return;
  }
  engine::log("Load Patch DB Succeeded: %s!", path.c_str());
  ++files_done_;
  bytes_finished_ += std::max(0, diff_packs_[index].base().size);
  step_counted_ = 0;
  EmitProgress(kStepDownloadPatch, true);
  // The callback may release the manager (releaseInstance); it is not used after its last
  // owner let go.
  retain();
  ExecuteScriptHandle(kStepDownloadPatch, true, true, 1, 0);
  if (getReferenceCount() == 1) {
    release();
    return;
  }
  const DiffPackInfo& pack = diff_packs_[index];
  if (pack.type == DiffPackInfo::kOBB) {
    engine::log("down obb  suc :%s", path.c_str());
    resource::ResService::getInstance()->OpenExpansionDB(pack.obb.id, path.c_str());
    ExecuteScriptHandle(kStepMerge, true, true, 1, 0);
  } else {
    StartMerge(pack, path);
  }
  release();
}

void VersionManager::StartMerge(const DiffPackInfo& pack, const std::string& path) {
  if (merge_running_) {
    engine::log("Patch DB waits for the running merge: %s", path.c_str());
    pending_merges_.emplace_back(pack, path);
    return;
  }
  merge_running_ = true;
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    progress_record_.SetName(kPatchDBTaskName);
    progress_record_.total = pack.base().size;
  }
  resource::ResService::getInstance()->RequestAsyncTask(
      kPatchDBTaskName, new PatchDBTask(anchor_, pack, path), new PatchDBTaskListner);
  ReplaceProgressListener(new PatchDBLoadProgressListner(kPatchDBTaskName, 0, kStepMerge));
}

void VersionManager::MergeTaskFinished(bool ok) {
  // Only the task StartMerge queued reports here, once.
  RR_CHECK("update", merge_running_);
  merge_running_ = false;
  // The callback may release the manager (the last merge of an update often ends with
  // releaseInstance): then nothing more is started on it.
  retain();
  PatchDBFinished(ok);
  // The callback may also have started a merge itself; the waiting ones then follow that one.
  if (getReferenceCount() > 1 && !merge_running_ && !pending_merges_.empty()) {
    std::pair<DiffPackInfo, std::string> next = pending_merges_.front();
    pending_merges_.pop_front();
    StartMerge(next.first, next.second);
  }
  release();
}

bool VersionManager::PatchDBFile(int index, const std::string& path) {
  DiffPackInfo pack;
  {
    std::lock_guard<std::mutex> lock(local_mutex_);
    if (index < 0 || index >= static_cast<int>(diff_packs_.size())) return false;
    pack = diff_packs_[index];
  }
  return MergePatch(pack, path);
}

std::string VersionManager::PatchPath(const DiffPackInfo& pack) {
  return Format("%spatchs/%s.pkdb", UpdateRoot().c_str(), pack.base().sub_dir);
}

// Under local_mutex_: saves the local file with `merging` as the pack under way (or none).
bool VersionManager::SaveMergingMark(const DiffPackInfo& merging) {
  PackVersionFile marked = local_;
  marked.merging_pack = merging;
  if (!marked.Save(LocalVersionPath())) return false;
  local_.merging_pack = merging;
  return true;
}

bool VersionManager::MergePatch(const DiffPackInfo& pack, const std::string& path) {
  return MergePatchRows(pack, path, true);
}

// The pack's file stays until the save that records the pack: a kill at any point before that
// leaves the merge mark in the local file and the file beside it, and the next InitDB merges
// it again (rewriting the same rows), so the set of databases is never left half updated.
bool VersionManager::MergePatchRows(const DiffPackInfo& pack, const std::string& path,
                                    bool report_progress) {
  sqlite3* patch = Sqlite3Tool::OpenDb(path, false);
  if (!patch) {
    // A file that is not a database has been moved aside by the open; it is of no use.
    PathTool::DeleteFileInDisk(path + ".old");
    return false;
  }
  resource::ResService* service = resource::ResService::getInstance();
  sqlite3** slots = service->GetOrCreatePatchDB(packs_db);
  // A package database that could not be opened or created would have its rows skipped with
  // "patch err" while the pack still counted as installed, so those files would be lost for
  // good. Such a merge fails instead and the pack stays offered.
  for (const char* const* name = packs_db; *name; ++name) {
    if (service->GetPatchDB((*name)[0])) continue;
    engine::log("patch db unavailable, merge refused: %s", *name);
    Sqlite3Tool::CloseDb(patch);
    PathTool::DeleteFileInDisk(path);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(local_mutex_);
    if (!SaveMergingMark(pack)) {
      engine::log("merge refused, the local version file cannot be saved: %s", path.c_str());
      Sqlite3Tool::CloseDb(patch);
      PathTool::DeleteFileInDisk(path);
      return false;
    }
  }
  const bool merged = Sqlite3Tool::MergePatchDbArray(
      slots, patch,
      [this, report_progress](int data_len) {
        if (report_progress) ReportTaskProgress(data_len);
      },
      pack.type == DiffPackInfo::kLevel);
  Sqlite3Tool::CloseDb(patch);
  std::lock_guard<std::mutex> lock(local_mutex_);
  if (!merged) {
    // A disk without room for the pack's rows is a full disk; anything else an I/O failure.
    struct statvfs fs;
    merge_failure_ =
        statvfs(UpdateRoot().c_str(), &fs) == 0 &&
                static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) <
                    std::max(0, pack.base().size)
            ? "disk_full"
            : "io";
    // Each database commits on its own: a write failing at a later commit leaves the earlier
    // ones holding the pack. The mark and the pack's file stay, so the next InitDB merges it
    // again (and the scripts, loading the pack again, find its file whole); the pack stays
    // offered.
    return false;
  }
  // The pack counts as installed only once the file on disk says so; a failed save leaves it
  // offered again, in this run as after a restart (merging it again rewrites the same rows).
  PackVersionFile advanced = local_;
  advanced.AddDiffPack(pack);
  advanced.merging_pack = PackVersionFile::NoMergingPack();
  if (!advanced.Save(LocalVersionPath())) return false;
  local_ = advanced;
  PathTool::DeleteFileInDisk(path);
  return true;
}

bool VersionManager::ReplaceDamagedDatabases() {
  DiffPackInfo pack;
  {
    std::lock_guard<std::mutex> lock(local_mutex_);
    if (!local_.HasMergingPack()) return false;
    pack = local_.merging_pack;
  }
  engine::log("InitDB: the merge of pack %s was cut off", pack.base().sub_dir);
  // Databases open without syncing: one being written when the power went may be damaged. Every
  // package database existed when the merge began; one missing now was moved aside as damaged.
  resource::ResService* service = resource::ResService::getInstance();
  replaced_after_cut_merge_ = false;
  for (const char* const* name = packs_db; *name; ++name) {
    sqlite3* db = service->GetPatchDB((*name)[0]);
    if (db && Sqlite3Tool::QuickCheck(db)) continue;
    engine::log("InitDB: %s is damaged, replaced from the shipped copy", *name);
    service->ClosePatchDB((*name)[0]);
    PathTool::DeleteFileInDisk(UpdateRoot() + *name);
    replaced_after_cut_merge_ = true;
  }
  return true;
}

void VersionManager::FinishInterruptedMerge() {
  DiffPackInfo pack;
  {
    std::lock_guard<std::mutex> lock(local_mutex_);
    if (!local_.HasMergingPack()) return;
    pack = local_.merging_pack;
  }
  const std::string path = PatchPath(pack);
  if (replaced_after_cut_merge_) {
    // A database back at its shipped content lacks every pack merged since: they are all
    // offered again (merging one again into the sound databases rewrites the same rows).
    std::lock_guard<std::mutex> lock(local_mutex_);
    OfferShippedPacksAgain();
    PathTool::DeleteFileInDisk(path);
    engine::log("InitDB: the packs after version %d are offered again", local_.max_version);
    return;
  }
  const bool usable = PathTool::IsFileExsit(path) && PathTool::GetFileMd5(path) == pack.base().md5;
  if (usable && MergePatchRows(pack, path, false)) {
    engine::log("InitDB: the merge of pack %s is finished", pack.base().sub_dir);
    return;
  }
  engine::log("InitDB: the merge of pack %s cannot be finished, its pack is offered again",
              pack.base().sub_dir);
  std::lock_guard<std::mutex> lock(local_mutex_);
  SaveMergingMark(PackVersionFile::NoMergingPack());
  PathTool::DeleteFileInDisk(path);
}

void VersionManager::OfferShippedPacksAgain() {
  PackVersionFile shipped;
  shipped.Load("pack_version.xml");
  PackVersionFile reset = local_;
  reset.pack_infos = shipped.pack_infos;
  reset.combined_pack_infos = shipped.combined_pack_infos;
  reset.level_pack_infos = shipped.level_pack_infos;
  reset.max_version = shipped.max_version;
  reset.last_end_combined_version = shipped.last_end_combined_version;
  reset.pack_level = shipped.pack_level;
  reset.merging_pack = PackVersionFile::NoMergingPack();
  if (reset.Save(LocalVersionPath())) local_ = reset;
}

void VersionManager::PatchDBFinished(bool ok) {
  RemoveProgressListener();
  if (!ok) {
    std::lock_guard<std::mutex> lock(local_mutex_);
    Fail(merge_failure_.empty() ? "io" : merge_failure_);
    merge_failure_.clear();
  }
  EmitProgress(kStepMerge, true);
  engine::log(ok ? "Patch DB Succeeded!" : "Patch DB Failed!");
  ExecuteScriptHandle(kStepMerge, ok, ok, ok ? 1.0f : 0.0f, 0);
}

// ---- the full application package ----

bool VersionManager::LoadNewAppPatch(const std::string& text) {
  const int code = remote_.app_version_code;
  const std::string server_path = Format("patchs/app%s/%d/theriverrun.apk", text.c_str(), code);
  const std::string local_path = Format("%spatchs/%d.apk", UpdateRoot().c_str(), code);
  unsigned local_size = FileSize(local_path);
  if (remote_.app_size != 0 && local_size >= static_cast<unsigned>(remote_.app_size)) {
    if (remote_.app_md5.empty() || remote_.app_md5 == PathTool::GetFileMd5(local_path)) {
      LoadAppPatchFinished(true, local_path);
      return true;
    }
    PathTool::DeleteFileInDisk(local_path);
    local_size = 0;
  }
  StartDownload(server_path, local_path, remote_.app_size, local_size, kStepDownloadApp,
                new LoadAppPatchListener(local_path));
  return true;
}

void VersionManager::LoadAppPatchFinished(bool ok, const std::string& path) {
  RemoveProgressListener();
  // The transfer hashed the package as it arrived; a package found on disk is read again.
  const resource::TransferError transfer = delivered_transfer_;
  delivered_transfer_ = resource::TransferError();
  // A package that is not the one the server announced is never handed to the installer.
  if (ok && !remote_.app_md5.empty() &&
      (transfer.md5.empty() ? PathTool::GetFileMd5(path) : transfer.md5) != remote_.app_md5) {
    engine::log("app pack md5 mismatch: %s", path.c_str());
    ok = false;
  }
  if (!ok) {
    FailTransfer(resource::ResService::getInstance()->GetLastTransferError());
    ExecuteScriptHandle(kStepDownloadApp, false, false, 0, 0);
    engine::log("Load app pack File Failed!");
    return;
  }
  engine::log("Installing app");
  engine::Application::installPackage(path);
  ExecuteScriptHandle(kStepDownloadApp, true, true, 1, 0);
}

// ---- level packs and helpers ----

bool VersionManager::LoadLevelPack(int level) {
  LevelPackInfo pack;
  if (!remote_.GetLevelPack(level, pack) || pack.level != level) return false;
  {
    std::lock_guard<std::mutex> lock(local_mutex_);
    diff_packs_.push_back(DiffPackInfo(pack));
  }
  next_index_ = static_cast<int>(diff_packs_.size()) - 1;
  return LoadNextDiffPatch();
}

int VersionManager::GetLevelDiffPack(std::vector<int>& levels_and_sizes) const {
  int pack_level;
  {
    // A level pack's merge raises pack_level on the worker.
    std::lock_guard<std::mutex> lock(local_mutex_);
    pack_level = local_.pack_level;
  }
  std::vector<LevelPackInfo> packs;
  remote_.GetDiffLevelPacks(pack_level, packs);
  for (const LevelPackInfo& pack : packs) {
    levels_and_sizes.push_back(pack.level);
    levels_and_sizes.push_back(pack.size);
  }
  return pack_level;
}

bool VersionManager::CreateTempDB(const std::string& path, const void* data, int length) {
  if (length < 0 || (length > 0 && !data)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb+");
  if (!f) return false;
  const bool ok =
      std::fwrite(data, 1, static_cast<std::size_t>(length), f) == static_cast<std::size_t>(length);
  std::fclose(f);
  return ok;
}

}  // namespace update

namespace update {

// ---- retries, mirrors, space and errors ----

void VersionManager::SetRetryPolicy(int count, double first_delay_s, double max_delay_s) {
  policy_.retries = std::max(0, std::min(count, 100));
  policy_.first_delay_ms = static_cast<int>(std::max(0.0, std::min(first_delay_s, 3600.0)) * 1000);
  policy_.max_delay_ms = static_cast<int>(std::max(0.0, std::min(max_delay_s, 3600.0)) * 1000);
  if (policy_.max_delay_ms < policy_.first_delay_ms) policy_.max_delay_ms = policy_.first_delay_ms;
}

void VersionManager::SetServerList(const std::vector<std::string>& bases) {
  mirrors_.clear();
  for (const std::string& base : bases) {
    if (!base.empty()) mirrors_.push_back(base);
  }
  preferred_mirror_ = 0;
  // The mirror that last served a whole file, remembered in the local version file.
  std::string last;
  {
    std::lock_guard<std::mutex> lock(local_mutex_);
    last = local_.last_mirror;
  }
  for (std::size_t i = 0; i < mirrors_.size(); ++i) {
    if (mirrors_[i] == last) preferred_mirror_ = static_cast<int>(i);
  }
}

int VersionManager::PreferredMirror() const {
  return preferred_mirror_ < static_cast<int>(mirrors_.size()) ? preferred_mirror_ : 0;
}

std::vector<std::string> VersionManager::KnownBases() const {
  std::vector<std::string> bases = mirrors_;
  bases.insert(bases.begin(), resource::ResService::getInstance()->GetRemoteUrlPath());
  return bases;
}

std::vector<std::string> VersionManager::MirrorOrder() const {
  if (mirrors_.empty()) return {resource::ResService::getInstance()->GetRemoteUrlPath()};
  std::vector<std::string> order;
  for (std::size_t k = 0; k < mirrors_.size(); ++k) {
    order.push_back(mirrors_[(static_cast<std::size_t>(PreferredMirror()) + k) % mirrors_.size()]);
  }
  return order;
}

void VersionManager::RememberMirror(int index) {
  if (index < 0 || index >= static_cast<int>(mirrors_.size())) return;
  preferred_mirror_ = index;
  std::lock_guard<std::mutex> lock(local_mutex_);
  if (local_.last_mirror == mirrors_[static_cast<std::size_t>(index)]) return;
  PackVersionFile saved = local_;
  saved.last_mirror = mirrors_[static_cast<std::size_t>(index)];
  if (saved.Save(LocalVersionPath())) local_.last_mirror = saved.last_mirror;
}

void VersionManager::VersionFileServedBy(int url_index) {
  // The URLs were built in mirror order; the one that answered is tried first for the packs.
  if (url_index >= 0 && url_index < static_cast<int>(version_mirrors_.size())) {
    RememberMirror(version_mirrors_[static_cast<std::size_t>(url_index)]);
  }
}

void VersionManager::Fail(const std::string& code, long status, const std::string& url) {
  last_error_ = UpdateError();
  last_error_.code = code;
  last_error_.status = status;
  last_error_.url = url;
}

void VersionManager::FailTransfer(const resource::TransferError& error) {
  switch (error.code) {
    case resource::TransferError::kDiskFull:
      Fail("disk_full", 0, error.url);
      break;
    case resource::TransferError::kIo:
      Fail("io", 0, error.url);
      break;
    case resource::TransferError::kHttp:
      Fail("http", error.status, error.url);
      break;
    case resource::TransferError::kTooLong:
      Fail("bad_md5", 0, error.url);
      break;
    default:
      Fail("network", 0, error.url);
      break;
  }
}

void VersionManager::ReportVersionFetchError(const resource::TransferError& error) {
  FailTransfer(error);
}

long long VersionManager::GetPlanSize() const {
  long long total = 0;
  for (const DiffPackInfo& pack : diff_packs_) total += std::max(0, pack.base().size);
  return total;
}

long long VersionManager::SpaceNeeded(int from_index) const {
  long long need = kSpaceMarginBytes;
  for (int i = std::max(0, from_index); i < static_cast<int>(diff_packs_.size()); ++i) {
    const DiffPackInfo& pack = diff_packs_[static_cast<std::size_t>(i)];
    const long long size = std::max(0, pack.base().size);
    const std::string local =
        pack.type == DiffPackInfo::kOBB ? expansion_dir_ + pack.obb.file : PatchPath(pack);
    need += std::max(0ll, size - static_cast<long long>(FileSize(local)));
    if (pack.type != DiffPackInfo::kOBB) need += size;  // the merge's growth, as a bound
  }
  return need;
}

bool VersionManager::CheckSpace(int index) {
  if (space_checked_) return true;
  struct statvfs fs;
  if (statvfs(UpdateRoot().c_str(), &fs) != 0) return true;  // unknown: let the writes decide
  space_checked_ = true;
  const long long have = static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
  const long long need = SpaceNeeded(index);
  if (need <= have) return true;
  constexpr long long kMiB = 1 << 20;
  space_checked_ = false;
  Fail("no_space");
  last_error_.need = (need + kMiB - 1) / kMiB;
  last_error_.have = have / kMiB;
  engine::log("not enough space: need %lld MiB, have %lld MiB", last_error_.need, last_error_.have);
  return false;
}

}  // namespace update

namespace update {

// ---- the progress table ----

namespace {
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void VersionManager::SetProgressCallBack(int handle) {
  if (handle == progress_handle_) return;
  ReleaseHandle(progress_handle_);
  progress_handle_ = handle;
}

void VersionManager::OnStepProgress(int code, std::int64_t counted) {
  // The table follows the plan: its downloads and merges.
  if (code != kStepDownloadPatch && code != kStepMerge) return;
  if (code == kStepDownloadPatch) step_counted_ = counted;
  EmitProgress(code, false);
}

void VersionManager::EmitProgress(int code, bool final) {
  const long long now = NowMs();
  const long long total = GetPlanSize();
  const long long done = std::min(total, bytes_finished_ + step_counted_);
  speed_samples_.emplace_back(now, done);
  while (speed_samples_.size() > 1 && speed_samples_.front().first < now - kSpeedWindowMs) {
    speed_samples_.pop_front();
  }
  if (progress_handle_ == 0) return;
  if (!final && now - last_emit_ms_ < kProgressIntervalMs) return;
  last_emit_ms_ = now;
  double speed = 0;
  const auto& oldest = speed_samples_.front();
  if (now > oldest.first) speed = (done - oldest.second) * 1000.0 / (now - oldest.first);
  if (speed < 0) speed = 0;
  const double eta = done >= total ? 0 : speed > 0 ? (total - done) / speed : -1;
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  lua_State* L = script->getLuaState();
  if (!L || !lua_checkstack(L, 4)) return;
  lua_createtable(L, 0, 8);
  auto number = [L](const char* key, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
  };
  number("step", code);
  lua_pushstring(L, step_file_.c_str());
  lua_setfield(L, -2, "file");
  number("files_done", files_done_);
  number("files_total", static_cast<double>(diff_packs_.size()));
  number("bytes_done", static_cast<double>(done));
  number("bytes_total", static_cast<double>(total));
  number("speed", speed);
  number("eta", eta);
  script->executeFunctionByHandle(progress_handle_, 1);
}

// ---- life-cycle events ----

void VersionManager::OnEnterBackground() {
  if (resource::ResService::HasInstance()) resource::ResService::getInstance()->PauseDownloads();
}

void VersionManager::OnEnterForeground() {
  if (resource::ResService::HasInstance()) resource::ResService::getInstance()->ResumeDownloads();
}

void VersionManager::OnNetworkChanged() {
  if (resource::ResService::HasInstance()) resource::ResService::getInstance()->OnNetworkChange();
}

}  // namespace update
