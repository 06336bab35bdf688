/*
 * Fetches a file through repeated transfers, each resuming what the previous one left on disk. Run
 * picks the mirror and decides on waiting, retrying or moving on from the result that Once gives
 * it; Once sets up the sink and the client, sends one request and sorts its ending into such a
 * result. The gate connects this to other threads: OnProgress polls it during a transfer, while
 * Run sleeps on it between transfers.
 */
#include "resource/download_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "engine/base/log.h"
#include "resource/download_sink.h"
#include "update/http_client.h"
#include "update/path_tool.h"

namespace resource {

// ---- TransferGate ----

void TransferGate::Pause() { paused_ = true; }

// The flag changes under the mutex so that a waiter cannot test it, miss the notification and then
// sleep on.
void TransferGate::Resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
  }
  wake_.notify_all();
}

void TransferGate::Kick() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++kicks_;
  }
  wake_.notify_all();
}

void TransferGate::SetStopping(bool stopping) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = stopping;
  }
  wake_.notify_all();
}

// A kick counted since kicks_seen ends the wait even if it came before the call. A negative ms
// counts as 0.
bool TransferGate::Sleep(int ms, unsigned kicks_seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)),
                 [&] { return stopping_.load() || kicks_.load() != kicks_seen; });
  return !stopping_.load();
}

bool TransferGate::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [&] { return stopping_.load() || !paused_.load(); });
  return !stopping_.load();
}

// ---- DownloadJob ----

namespace {

// Spreads retries of many clients apart: 1000 becomes 750 to 1250, and the cap holds after the
// spread too.
int Jitter(int ms, int cap) {
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_real_distribution<double> factor(0.75, 1.25);
  return std::min(cap, static_cast<int>(ms * factor(gen)));
}

TransferError::Code DiskErrorCode(int err) {
  return (err == ENOSPC || err == EFBIG || err == EDQUOT) ? TransferError::kDiskFull
                                                          : TransferError::kIo;
}

}  // namespace

// With the default policy the waits are 1000, 2000, 4000, 8000 and 16000, then 30000 instead of
// 32000. Doubling stops at the cap, so a large n cannot overflow.
int DownloadJob::BackoffMs(const TransferPolicy& policy, int n) {
  long long ms = std::max(0, policy.first_delay_ms);
  for (int i = 1; i < n && ms < policy.max_delay_ms; ++i) ms *= 2;
  return static_cast<int>(std::min<long long>(ms, std::max(0, policy.max_delay_ms)));
}

// A nonzero result asks the client to stop the transfer. If the job began with nothing kept and
// resumes after 400 of 1000 bytes, the response announces 600 and the shift of 400 makes it 1000
// again.
unsigned DownloadJob::OnProgress(void* user, unsigned delta, unsigned total) {
  auto* job = static_cast<DownloadJob*>(user);
  if (total > 0 && job->total_shift_ > 0) total += static_cast<unsigned>(job->total_shift_);
  if (job->setup_.progress) job->setup_.progress(job->setup_.progress_user, delta, total);
  const TransferGate* gate = job->gate_;
  const bool stop = gate->stopping() || gate->paused() || gate->kicks() != job->kicks_at_start_ ||
                    (job->setup_.aborted && job->setup_.aborted->load());
  return stop ? 1u : 0u;
}

DownloadJob::Attempt DownloadJob::Once(const std::string& url, TransferError& error) {
  error.url = url;
  update::HttpClient client;
  DownloadSink sink(&client, setup_.show_error);
  if (!sink.Open(setup_.local_file, setup_.expected_size, digest_bytes_ >= 0 ? &digest_ : nullptr,
                 digest_bytes_)) {
    // errno has to be read before another call can change it.
    error.code = DiskErrorCode(errno);
    return kFail;
  }
  if (first_kept_ < 0) first_kept_ = sink.KeptSize();
  total_shift_ = sink.KeptSize() - first_kept_;
  client.setProgressFunc(&DownloadJob::OnProgress, this);
  client.setWriteFunc(DownloadSink::Write, static_cast<int>(sink.KeptSize()), &sink);
  if (sink.KeptSize() > 0 && !sink.Validator().empty()) {
    client.setHeaders({"If-Range: " + sink.Validator()});
  }
  client.setTimeOut(setup_.connect_ms, 0);
  client.setStallGuard(setup_.stall_bytes_per_second, setup_.stall_seconds);
  // Taken just before the request, so that a later kick shows as a difference in OnProgress and
  // below.
  kicks_at_start_ = gate_->kicks();
  const bool ok = client.sendRequest(url, false, "", setup_.referer);
  const bool written = sink.Close();
  const long status = client.getResponseCode();
  // Saved after failures too, for the next attempt to continue from.
  digest_ = sink.Md5State();
  digest_bytes_ = sink.HashedBytes();

  if (ok && written && !gate_->stopping()) {
    // The file is complete, so the validator kept for resuming has no more use.
    update::PathTool::DeleteFileInDisk(DownloadSink::ValidatorPath(setup_.local_file));
    error = TransferError();
    error.url = url;
    error.md5 = sink.Md5Text();
    return kDone;
  }
  error.code = TransferError::kNetwork;
  error.status = 0;
  // A stop or cancel also ends the transfer early, so it is tested before the failure is taken for
  // a network fault.
  if (gate_->stopping() || (setup_.aborted && setup_.aborted->load())) return kFail;
  switch (sink.outcome()) {
    case DownloadSink::kWriteFailed:
      error.code = DiskErrorCode(sink.WriteErrno());
      engine::log("download cannot be written (%s): %s", std::strerror(sink.WriteErrno()),
                  setup_.local_file.c_str());
      return kFail;
    case DownloadSink::kTooLong:
      error.code = TransferError::kTooLong;
      return kFail;
    case DownloadSink::kRangeNotSatisfiable:
      error.code = TransferError::kHttp;
      error.status = 416;
      return kRestart;
    default:
      break;
  }
  // Pauses and kicks cut the transfer themselves; testing them before the status keeps them from
  // being counted as server errors. Disk errors come earlier because they are final even during a
  // pause.
  if (gate_->paused()) return kPaused;
  if (gate_->kicks() != kicks_at_start_) return kKicked;
  if (status >= 300 || sink.outcome() == DownloadSink::kRefused) {
    error.code = TransferError::kHttp;
    error.status = status;
    return (status >= 500 || status == 408 || status == 429) ? kRetry : kNextMirror;
  }
  // No answer at all, or an answer cut off or stalled mid-body.
  return kRetry;
}

bool DownloadJob::Run(TransferError& error) {
  const TransferPolicy& policy = setup_.policy;
  const bool absolute = setup_.path.compare(0, 4, "http") == 0;
  std::vector<std::string> bases = policy.mirrors;
  // A whole URL is joined to an empty base, so it passes through the same loop as a single mirror.
  if (absolute || bases.empty()) bases = {absolute ? std::string() : setup_.default_base};
  const int count = static_cast<int>(bases.size());
  const int first =
      (policy.first_mirror >= 0 && policy.first_mirror < count) ? policy.first_mirror : 0;
  const int retries = std::max(0, policy.retries);
  bool restarted = false;
  for (int k = 0; k < count; ++k) {
    // With 3 mirrors and first 1 the order is 1, 2, 0.
    const int mirror = (first + k) % count;
    const std::string url = bases[static_cast<std::size_t>(mirror)] + setup_.path;
    int attempt = 0;
    for (;;) {
      if (!gate_->WaitWhilePaused()) return false;
      if (setup_.aborted && setup_.aborted->load()) return false;
      const Attempt result = Once(url, error);
      if (result == kDone) {
        error.served_mirror = mirror;
        return true;
      }
      if (result == kFail) return false;
      if (result == kPaused) continue;  // costs no attempt: the bytes are kept
      if (result == kNextMirror) break;
      if (result == kRestart) {
        // A second 416 in the same job, even from another mirror, moves on instead of deleting
        // again.
        if (restarted) break;
        restarted = true;
        engine::log("download starts again from zero: %s", setup_.local_file.c_str());
        update::PathTool::DeleteFileInDisk(setup_.local_file);
        update::PathTool::DeleteFileInDisk(DownloadSink::ValidatorPath(setup_.local_file));
        continue;
      }
      // Attempts count per mirror. A kick uses one up but skips the wait, so repeated network
      // changes cannot loop forever.
      if (attempt >= retries) break;
      ++attempt;
      if (result == kKicked) {
        engine::log("download retried at once after a network change: %s", url.c_str());
        continue;
      }
      const int wait = Jitter(BackoffMs(policy, attempt), std::max(0, policy.max_delay_ms));
      engine::log("download failed (%s%ld), retry %d of %d in %d ms: %s",
                  error.code == TransferError::kHttp ? "status " : "network ", error.status,
                  attempt, retries, wait, url.c_str());
      if (!gate_->Sleep(wait, gate_->kicks())) return false;
    }
    if (k + 1 < count) engine::log("download moves to the next mirror after %s", url.c_str());
  }
  return false;
}

}  // namespace resource
