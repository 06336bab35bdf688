// DownloadJob: one download to a local file that holds up on a bad network. It runs on the
// resource worker, inside one request, and owns nothing past its Run call.
//
// The road of one job (each box is one HTTP transfer through a DownloadSink):
//
//   mirror first .. last (starting at the one that served last) ----------------------+
//     attempt 0 .. retries                                                            |
//       [transfer] --ok--> done (served_mirror = this one)                            |
//           |  network failure (connect, time-out, stall, cut body), 5xx, 408, 429    |
//           +--> wait min(max, first * 2^n) with jitter, then the next attempt        |
//           |  416: the kept part is dropped, once per job, and the same mirror again |
//           |  other 4xx, or retries used up: the next mirror ----------------------->+
//           |  disk full, I/O error, a body past the announced size: fail at once
//   every mirror failed: fail with the last mirror's error
//
// Every attempt resumes after the bytes kept on disk (the sink's range and If-Range), so no
// retry restarts a kept file from zero unless the server says the file changed. The number of
// transfers is bounded by mirrors * (retries + 1) + 1, and every wait by max_delay_ms.
//
// TransferGate is the service's say over running jobs, set from the main thread: a pause stops
// the running transfer (bytes kept) and holds the job until resumed, without spending an
// attempt; a kick (a network change) stops the running transfer and ends a backoff wait, so the
// job tries again at once; a stop ends the job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "update/md5.h"

namespace resource {

// How a download to a file is retried. The defaults are the update flow's.
struct TransferPolicy {
  int retries = 3;                   // further attempts per mirror
  int first_delay_ms = 1000;         // backoff before the first retry; doubles each time
  int max_delay_ms = 30000;          // cap of one wait
  std::vector<std::string> mirrors;  // base URLs; empty: the service's remote URL path
  int first_mirror = 0;              // index into mirrors tried first
};

// Why a download failed, for the scripts (kNone when it did not).
struct TransferError {
  enum Code { kNone, kNetwork, kHttp, kDiskFull, kIo, kTooLong };
  Code code = kNone;
  long status = 0;         // the HTTP status of the last answer (kHttp), else 0
  std::string url;         // the URL of the last attempt
  int served_mirror = -1;  // the mirror that served the whole file, on success
  std::string md5;         // on success: the MD5 text of the whole file ("" when not known)
};

class TransferGate {
 public:
  void Pause();
  void Resume();
  // A network change: running transfers stop and are tried again at once.
  void Kick();
  void SetStopping(bool stopping);

  bool paused() const { return paused_.load(); }
  bool stopping() const { return stopping_.load(); }
  unsigned kicks() const { return kicks_.load(); }
  // Waits `ms`, or less when stopping or kicked after `kicks_seen`. False when stopping.
  bool Sleep(int ms, unsigned kicks_seen);
  // Waits while paused. False when stopping.
  bool WaitWhilePaused();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> kicks_{0};
};

class DownloadJob {
 public:
  // Progress of the transfer: bytes since the previous call and the size of the response.
  using ProgressFunc = void (*)(void* user, unsigned delta, unsigned total);

  struct Setup {
    std::string path;  // relative to each mirror, or a whole URL (no mirrors then)
    std::string local_file;
    std::int64_t expected_size = 0;
    TransferPolicy policy;
    std::string default_base;  // the remote URL path, when the policy names no mirror
    std::string referer;
    long connect_ms = 5000;
    long stall_bytes_per_second = 1;
    long stall_seconds = 30;
    ProgressFunc progress = nullptr;
    void* progress_user = nullptr;
    std::atomic<bool>* show_error = nullptr;
    const std::atomic<bool>* aborted = nullptr;  // the request was cancelled
  };

  DownloadJob(const Setup& setup, TransferGate* gate) : setup_(setup), gate_(gate) {}
  // True when the whole file is on disk. OUT: error (its served_mirror on success).
  bool Run(TransferError& error);

  // The wait before retry number `n` (1-based), before jitter.
  static int BackoffMs(const TransferPolicy& policy, int n);

 private:
  enum Attempt { kDone, kRetry, kNextMirror, kFail, kPaused, kKicked, kRestart };
  Attempt Once(const std::string& url, TransferError& error);
  static unsigned OnProgress(void* user, unsigned delta, unsigned total);

  Setup setup_;
  TransferGate* gate_;
  unsigned kicks_at_start_ = 0;
  // The bytes kept when the job began, and how many more the running attempt resumes after:
  // its response's size is reported grown by that much, so the progress of the whole job is
  // still counted against the size of the whole file.
  std::int64_t first_kept_ = -1;
  std::int64_t total_shift_ = 0;
  // The digest state the last attempt ended with, over this many bytes of the file (-1: none):
  // the next attempt resumes it instead of reading the kept bytes again.
  update::MD5_CTX digest_{};
  std::int64_t digest_bytes_ = -1;
};

}  // namespace resource
