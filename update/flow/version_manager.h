// VersionManager: the hot-update engine. The scripts drive it step by step; it does the file
// work and reports every step and its progress to the script's update callback
// (code, ok, finished, progress, speed). Main thread only, except the task work it hands to the
// resource service (the database check, the remote version fetch, the merge), which runs on a
// worker and reports back through the service's per-frame update.
//
// Steps and their codes:
//   -2  InitDB: make the writable package databases ready (copy the shipped ones)
//    1  download a patch database or an expansion pack (LoadNextDiffPatch)
//    2  download a full application package (LoadNewAppPatch)
//    3  merge a downloaded patch database; also the completion of an expansion pack
//
// Storage (update root = the file utilities' writable path, assets = the resource root):
//   root/pack_version.xml            the local pack version file
//   root/<packs_db names>            the writable package databases
//   root/patchs/<sub_dir>.pkdb       a downloaded patch database, deleted after its merge
//   root/patchs/<code>.apk           a downloaded application package
//   <expansion dir>/<file>           an expansion pack (root with "/Android/data/" turned into
//                                    "/Android/obb/" on Android)
// Server paths, relative to the resource service's remote URL path:
//   patchs/<sub_dir>/main.pkdb, patchs/<sub_dir>/<file>, patchs/app<text>/<code>/theriverrun.apk
//
// The road a script drives (each arrow is one update callback with finished true, or the
// version-information function; any ok false ends the road there):
//
//   InitLocalFiles --> InitDB --(-2)--> GetVersionInfo --result--+-- 0: up to date
//     (start-up)                                                 +-- -1: fetch failed
//                                                                +-- 2: LoadNewAppPatch --(2)-->
//                                                                |      InstallPackage
//                                                                +-- 1: LoadNextDiffPatch(i)
//                                                                       --(1)--> merge --(3)-->
//                                                                       LoadNextDiffPatch(i+1)
//
// Invariant of the local version file: it names a pack only after every share of the pack's
// merge has committed (PatchDBFile saves it last), so a failed or killed merge leaves the pack
// offered again by the next comparison, and merging it again rewrites the same rows.
//
// A merge cut off by a kill, a power loss or a failed write (each database commits on its own,
// so some may hold the pack and others not): the local file marks the pack under way from
// before the first row until the save that records it, and the pack's file is kept until then.
// InitDB finds the mark and, before the scripts read any game file, checks the databases (a
// damaged one is replaced by the shipped copy and every pack since is offered again) and merges
// the pack again from its file, offline too.
//
// At most one progress listener is registered at a time; each step replaces it and each
// finishing step removes it.
//
// Holding up on phone networks. Two things are on without any call: a failed transfer is
// retried (3 times per URL, waiting 1 s, 2 s, 4 s with jitter, at most 30 s; resuming after
// the bytes kept, with If-Range), and a downloaded pack whose MD5 does not match is deleted and
// fetched once more before the step fails. The rest is asked for by the scripts:
//
//   VersionManager:SetRetryPolicy(count, first_delay_s, max_delay_s)
//       retries per URL and their backoff; SetRetryPolicy(0, 0, 0) tries each URL once.
//   VersionManager:SetServerList({"http://a/game/", "http://b/game/"})
//       base URLs standing in for ResService:SetRemoteUrlPath: the version file (when its URL
//       begins with that path or a listed base) and every download are tried under each base
//       in turn; the one that last served a whole file first ("last_mirror" in the local file).
//   VersionManager:SetProgressCallBack(function(t) ... end)
//       t = {step=, file=, files_done=, files_total=, bytes_done=, bytes_total=, speed=, eta=}
//       at most 10 times a second and once when a step ends; bytes_total is the plan's size,
//       speed bytes/s over about 3 s, eta seconds or -1 when unknown.
//   VersionManager:GetPlanSize() -> bytes of the plan, known after GetVersionInfo.
//   VersionManager:GetLastError() -> nil while nothing failed since GetVersionInfo, else
//       {code=, status=, url=, need=, have=}: code one of "no_space" (need, have in MiB),
//       "disk_full", "io", "network", "http" (status), "bad_md5", "bad_signature",
//       "bad_version_file"; url where a transfer failed.
//
// A build with a public key (UPDATE_PUBLIC_KEY) fetches "<version file URL>.sig" with the
// version file, from the same mirror, and refuses a version file that is unsigned or wrongly
// signed (result -1, "bad_signature"); see update/version_signature.h.
//
// Before the first download of a plan the update root must have room for the bytes still to
// download, each pack's size again (its merge's growth, as a bound) and 16 MiB; otherwise the
// step fails with "not enough space: need N MiB, have M MiB". A download that meets a full
// disk or an I/O error fails at once ("disk_full", "io"), its kept bytes intact for a later
// resume; a failed merge commits nothing and is "disk_full" when the update root has less room
// than the pack, else "io". In the background a running
// download pauses (bytes kept) and goes on in the foreground; a network change retries it at
// once.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/ref.h"
#include "resource/download_job.h"
#include "resource/update_progress_info.h"
#include "update/pack_info.h"
#include "update/pack_version_file.h"

namespace resource {
class IResourceLoadListner;
}

namespace update {

class PatchDBLoadProgressListner;

class VersionManager : public engine::Ref {
 public:
  enum VersionDiffType {
    kStepInitDB = -2,
    kStepDownloadPatch = 1,
    kStepDownloadApp = 2,
    kStepMerge = 3,
  };
  // Comparison results.
  enum { kCompareFetchFailed = -1, kCompareNothing = 0, kComparePacks = 1, kCompareNewApp = 2 };

  static VersionManager* getInstance();
  static void releaseInstance();
  static bool HasInstance();

  // Every construction makes the new object the one getInstance returns.
  VersionManager();
  ~VersionManager() override;

  bool InitLocalFiles();
  void InitDB();
  void CheckDBFinished(bool ok);
  // Takes over the function handle (the previous one is released).
  void SetUpdateCallBack(int handle);
  // Takes over the function handle; fetches `url` on the task worker, compares, then calls it.
  void GetVersionInfo(int handle, const std::string& url);
  // The bounds of the remote version file's fetch: its body (4 MiB by default) and the whole
  // fetch (30 s by default; 0 for none).
  static constexpr std::size_t kVersionFileMaxBytes = 4u << 20;
  static constexpr long kVersionFileTimeOutMs = 30000;
  void SetVersionFileLimits(std::size_t max_bytes, long total_ms) {
    version_file_max_bytes_ = max_bytes;
    version_file_timeout_ms_ = total_ms;
  }
  // ---- holding up on a bad network (every one optional; see the script functions below) ----
  // Retries per URL of every download and of the version file: `count` more attempts after a
  // failed one, waiting first_delay_s, doubling, at most max_delay_s (3, 1 s, 30 s by
  // default). 0 turns retries off.
  void SetRetryPolicy(int count, double first_delay_s, double max_delay_s);
  const resource::TransferPolicy& GetRetryPolicy() const { return policy_; }
  // Base URLs standing in for the resource service's remote URL path, tried in turn (the one
  // that last served a whole file first). An empty list goes back to that single path.
  void SetServerList(const std::vector<std::string>& bases);
  // Why the last step failed; code empty while nothing has failed since GetVersionInfo.
  struct UpdateError {
    std::string code;              // no_space disk_full io network http bad_md5 bad_signature
                                   // bad_version_file
    long status = 0;               // http: the status
    std::string url;               // where a transfer failed
    long long need = 0, have = 0;  // no_space: MiB
  };
  const UpdateError& GetLastError() const { return last_error_; }
  // The space a plan needs on the update root: the bytes still to download, each pack's size
  // again for the growth of its merge, and a margin. Bytes.
  static constexpr long long kSpaceMarginBytes = 16ll << 20;
  long long SpaceNeeded(int from_index) const;
  // The sum of the plan's pack sizes (known after GetVersionInfo).
  long long GetPlanSize() const;
  // The key the remote version file must be signed with (hex; the build's UPDATE_PUBLIC_KEY by
  // default; empty takes it unsigned). Native code only: scripts cannot turn the check off.
  void SetVersionFilePublicKey(const std::string& hex) { public_key_ = hex; }
  // The signature fetched with the version file (the fetch task's completion; "" for none).
  void SetFetchedSignature(const std::string& signature) { fetched_signature_ = signature; }
  // The outcome of the pack download being delivered (its listener, just before
  // LoadPatchDBFinished).
  void SetDeliveredTransfer(const resource::TransferError& transfer) {
    delivered_transfer_ = transfer;
  }
  // The version file came from the `url_index`th URL the fetch was given (its completion).
  void VersionFileServedBy(int url_index);
  // The version file's fetch failed (the fetch task's completion).
  void ReportVersionFetchError(const resource::TransferError& error);

  // The readable progress table: the function gets one table
  //   {step=, file=, files_done=, files_total=, bytes_done=, bytes_total=, speed=, eta=}
  // at most 10 times a second while a step runs and once more when it ends. Takes over the
  // handle (0 removes it).
  void SetProgressCallBack(int handle);
  static constexpr int kProgressIntervalMs = 100;
  static constexpr int kSpeedWindowMs = 3000;
  // From the step's progress listener: `counted` bytes of the running step so far.
  void OnStepProgress(int code, std::int64_t counted);

  // The application's life-cycle events: a running download pauses in the background (bytes
  // kept) and goes on in the foreground; a network change retries a stalled one at once.
  static void OnEnterBackground();
  static void OnEnterForeground();
  static void OnNetworkChanged();

  // The `size` of each pack to load, in load order.
  std::vector<int> getDiffArray() const;
  // 1-based position in the list; the parameterless form goes on with the next index.
  bool LoadNextDiffPatch(int position);
  bool LoadNextDiffPatch();
  void LoadPatchDBFinished(int index, const std::string& path, const void* data, int length,
                           bool ok);
  // Merges the pack at `index` of the list; also callable directly (main thread).
  bool PatchDBFile(int index, const std::string& path);
  // The merge of one pack (what the merge task runs on the worker, with the pack it was given
  // when the merge started: the list may be rebuilt meanwhile by a new comparison).
  bool MergePatch(const DiffPackInfo& pack, const std::string& path);
  void PatchDBFinished(bool ok);
  // After a merge was cut off (the local file still marks it), on the database check's worker:
  // replaces every package database that fails its check (or went missing) by closing and
  // deleting it, for the check to copy the shipped one. False when no merge was cut off.
  bool ReplaceDamagedDatabases();
  // Then: with a database replaced, offers every pack since the shipped ones again; otherwise
  // merges the cut-off pack again from its kept file (or offers it again without one).
  void FinishInterruptedMerge();
  // The merge task's completion: reports it (PatchDBFinished), then starts the next merge that
  // was waiting for it.
  void MergeTaskFinished(bool ok);
  bool LoadNewAppPatch(const std::string& text);
  void LoadAppPatchFinished(bool ok, const std::string& path);
  bool LoadLevelPack(int level);
  // OUT: levels_and_sizes (level, size for each remote level pack above the local level).
  int GetLevelDiffPack(std::vector<int>& levels_and_sizes) const;
  bool CreateTempDB(const std::string& path, const void* data, int length);
  void SubmitLog(const std::string&, const std::vector<std::string>&) {}

  void ExecuteScriptHandle(int code, bool ok, bool finished, float progress, float speed);
  int CompareVersionFiles(const PackVersionFile& local, const PackVersionFile& remote);
  void GetOBBPack(std::vector<DiffPackInfo>& list) const;
  void LoadVersionFileFinished(bool ok, const std::string& text);

  // State, for the scripts' helpers and tests.
  int GetCompareResult() const { return compare_result_; }
  int GetNextIndex() const { return next_index_; }
  const std::vector<DiffPackInfo>& GetDiffPacks() const { return diff_packs_; }
  const PackVersionFile& GetLocalFile() const { return local_; }
  const PackVersionFile& GetRemoteFile() const { return remote_; }
  const std::string& GetExpansionDir() const { return expansion_dir_; }
  PatchDBLoadProgressListner* GetProgressListener() const { return progress_listener_; }
  unsigned GetDownloadRequestId() const { return download_request_id_; }

  // The update root (writable path) and the assets directory.
  static std::string UpdateRoot();
  static std::string AssetsDir();
  // Queues the shared progress record with `delta` (any thread).
  void ReportTaskProgress(std::int64_t delta);

  // Whether a name taken from a version file (a pack's sub_dir, an expansion pack's file)
  // stays inside the directory it is joined to: not absolute, no "..", no backslash, no NUL.
  // The remote file comes from the update server; a name that fails this would make a
  // download (or a delete) land outside the directories the update owns.
  static bool IsSafePackName(const std::string& name);
  // IsSafePackName, and not empty: for expansion file names.
  static bool IsSafeFileName(const std::string& name);

  // What the background tasks hold instead of the manager (see version_manager.cpp).
  struct WorkerAnchor;

 private:
  void ReplaceProgressListener(PatchDBLoadProgressListner* listener);
  void RemoveProgressListener();
  // The file never grows past `expected_size` (the announced size; 0 when unknown).
  void StartDownload(const std::string& server_path, const std::string& local_path,
                     std::int64_t expected_size, std::int64_t base, int code,
                     resource::IResourceLoadListner* listener);
  // Starts the merge task, or queues the merge behind the one running: every merge task has
  // the same name, and the service would fold a second one into the first.
  void StartMerge(const DiffPackInfo& pack, const std::string& path);
  std::string LocalVersionPath() const { return UpdateRoot() + "pack_version.xml"; }
  static std::string PatchPath(const DiffPackInfo& pack);
  bool MergePatchRows(const DiffPackInfo& pack, const std::string& path, bool report_progress);
  bool SaveMergingMark(const DiffPackInfo& merging);
  static int AppVersionCode();
  static int TargetPlatform();

  std::vector<DiffPackInfo> diff_packs_;
  int next_index_ = -1;
  PackVersionFile local_;
  PackVersionFile remote_;
  int version_info_handle_ = 0;
  int update_callback_handle_ = 0;
  unsigned download_request_id_ = static_cast<unsigned>(-1);
  int compare_result_ = 0;
  PatchDBLoadProgressListner* progress_listener_ = nullptr;
  std::string expansion_dir_;
  int PreferredMirror() const;
  // The remote path and the mirrors: what a URL may begin with to be tried under each mirror.
  std::vector<std::string> KnownBases() const;
  // The mirrors in the order to try (the remote path alone without a list).
  std::vector<std::string> MirrorOrder() const;
  // Tries `index` first from now on and keeps it in the local file for the next run.
  void RememberMirror(int index);
  void Fail(const std::string& code, long status = 0, const std::string& url = std::string());
  void FailTransfer(const resource::TransferError& error);
  // Whether the update root has room for the plan from `index` on; reports no_space if not.
  bool CheckSpace(int index);
  // Makes the local file name only the shipped packs (a package database went back to its
  // shipped copy), so every pack since is offered again. Under local_mutex_.
  void OfferShippedPacksAgain();

  // Calls the progress function with the table (now, or when due, or `final`).
  void EmitProgress(int code, bool final);

  int progress_handle_ = 0;
  // The plan's progress: packs and bytes of the finished downloads, the running step's file
  // and counted bytes, and samples of bytes_done for the smoothed speed (steady clock ms).
  int files_done_ = 0;
  long long bytes_finished_ = 0;
  long long step_counted_ = 0;
  std::string step_file_;
  long long last_emit_ms_ = -1000000;
  std::deque<std::pair<long long, long long>> speed_samples_;

  std::string public_key_;
  std::string fetched_signature_;
  resource::TransferPolicy policy_;
  std::vector<std::string> mirrors_;
  int preferred_mirror_ = 0;
  // The mirror of each URL of the running version-file fetch (empty without a list).
  std::vector<int> version_mirrors_;
  resource::TransferError delivered_transfer_;
  // Why the last merge failed ("disk_full" or "io"; under local_mutex_, set on the worker).
  std::string merge_failure_;
  UpdateError last_error_;
  // The plan's space was checked (reset by every comparison).
  bool space_checked_ = false;
  // The index whose pack was fetched again after a wrong MD5 (-1: none yet).
  int refetched_index_ = -1;
  std::size_t version_file_max_bytes_ = kVersionFileMaxBytes;
  long version_file_timeout_ms_ = kVersionFileTimeOutMs;
  // Database-check worker: a package database was replaced after a cut-off merge.
  bool replaced_after_cut_merge_ = false;
  // Main thread: whether a merge task is queued or running, and the merges waiting for it.
  bool merge_running_ = false;
  std::deque<std::pair<DiffPackInfo, std::string>> pending_merges_;

  // The shared progress record of the background steps and the lock of the local file, which
  // the merge task updates on its worker.
  resource::UpdateProgressInfo progress_record_;
  std::mutex progress_mutex_;
  mutable std::mutex local_mutex_;
  std::shared_ptr<WorkerAnchor> anchor_;
};

}  // namespace update
