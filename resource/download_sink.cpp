/*
 * Takes in a download's body chunk by chunk and appends it to a file that may already hold its
 * beginning. Open measures the kept bytes and brings the MD5 state level with them; the first
 * chunk then makes CheckAnswer decide whether the body follows them, replaces them or is refused.
 * From there kept_ + written_ is the length the file has reached, and both the size limit and the
 * digest rest on it. Once outcome_ leaves kWriting, Accept turns down further chunks and Close
 * returns false.
 */
#include "resource/download_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"
#include "engine/platform/fault_injection.h"
#include "update/http_client.h"
#include "update/path_tool.h"

namespace resource {

namespace {

// The first byte of a Content-Range value "bytes <first>-<last>/<total>", or -1.
std::int64_t RangeStart(const std::string& value) {
  const char* p = value.c_str();
  while (*p == ' ') ++p;
  if (std::strncmp(p, "bytes", 5) != 0) return -1;
  p += 5;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return -1;
  // strtoll reports overflow through errno and does not clear it on success, so a leftover value
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long first = std::strtoll(p, &end, 10);
  if (errno != 0 || !end || *end != '-') return -1;
  return first;
}

}  // namespace

DownloadSink::~DownloadSink() {
  if (file_) std::fclose(file_);
}

bool DownloadSink::Open(const std::string& path, std::int64_t expected_size,
                        const update::MD5_CTX* digest, std::int64_t digest_bytes) {
  path_ = path;
  expected_ = expected_size > 0 ? expected_size : 0;
  unsigned size = 0;
  update::PathTool::GetFileSize(path, size);
  kept_ = size;
  validator_.clear();
  if (kept_ > 0) {
    if (std::FILE* v = std::fopen(ValidatorPath(path).c_str(), "rb")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, v)) validator_ = line;
      std::fclose(v);
      // A header value never holds a line break; one here would end the request's header.
      const std::size_t end = validator_.find_first_of("\r\n");
      if (end != std::string::npos) validator_.resize(end);
    }
  }
  update::MD5Init(&md5_);
  md5_ok_ = true;
  if (kept_ > 0 && digest && digest_bytes == kept_) {
    md5_ = *digest;
  } else if (kept_ > 0) {
    // A resume: the kept part goes into the digest first.
    std::FILE* kept = std::fopen(path.c_str(), "rb");
    std::int64_t hashed = 0;
    if (kept) {
      char buf[65536];
      std::size_t n;
      while (hashed < kept_ && (n = std::fread(buf, 1, sizeof buf, kept)) > 0) {
        update::MD5Update(&md5_, buf, n);
        hashed += static_cast<std::int64_t>(n);
      }
      std::fclose(kept);
    }
    // A short read leaves the digest incomplete: the download still goes ahead, but HashedBytes
    // returns -1 and Close sets no MD5 text.
    md5_ok_ = hashed == kept_;
  }
  // Append mode puts each write at the current end of the file: behind the kept bytes, or at 0
  // once CheckAnswer has truncated it.
  file_ = std::fopen(path.c_str(), "ab+");
  if (!file_) {
    engine::log("download target cannot be opened: %s (%s)", path.c_str(), std::strerror(errno));
    show_error_->store(true);
    return false;
  }
  return true;
}

unsigned DownloadSink::Write(void* data, unsigned size, unsigned count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  return sink->Accept(static_cast<const char*>(data), static_cast<std::size_t>(size) * count);
}

// Looked at once, at the first body bytes, when the status and headers are known.
bool DownloadSink::CheckAnswer() {
  const long code = client_->getResponseCode();
  if (code == 200) {
    // A server that ignores the range sends the whole file: it replaces the kept part.
    if (kept_ > 0) {
      std::fflush(file_);
      if (ftruncate(fileno(file_), 0) != 0) {
        write_errno_ = errno;
        outcome_ = kWriteFailed;
        show_error_->store(true);
        return false;
      }
      kept_ = 0;
      update::MD5Init(&md5_);
      md5_ok_ = true;
    }
    KeepValidator();
    return true;
  }
  if (code == 206) {
    const std::string range = client_->getResponseHeader("Content-Range");
    // kept_ is never negative, so the -1 for a missing or malformed header cannot match and ends
    // in a refusal.
    if (RangeStart(range) == kept_) {
      // "bytes=0-" of a fresh file is answered 206 too: that answer starts the file.
      if (kept_ == 0) KeepValidator();
      return true;
    }
    engine::log("download refused: range \"%s\" does not start at the %lld bytes kept: %s",
                range.c_str(), static_cast<long long>(kept_), path_.c_str());
  } else if (code == 416) {
    engine::log("download refused: status 416, the kept part does not fit: %s", path_.c_str());
    outcome_ = kRangeNotSatisfiable;
    return false;
  } else {
    engine::log("download refused: status %ld: %s", code, path_.c_str());
  }
  outcome_ = kRefused;
  return false;
}

void DownloadSink::KeepValidator() {
  std::string value = client_->getResponseHeader("ETag");
  // A weak tag may not be used with If-Range.
  if (value.empty() || value.compare(0, 2, "W/") == 0) {
    value = client_->getResponseHeader("Last-Modified");
  }
  const std::string at = ValidatorPath(path_);
  // With no usable value the old validator must go, or a later resume would send one that belongs
  // to replaced bytes.
  if (value.empty() || value.find_first_of("\r\n") != std::string::npos) {
    update::PathTool::DeleteFileInDisk(at);
    return;
  }
  if (std::FILE* v = std::fopen(at.c_str(), "wb")) {
    std::fputs(value.c_str(), v);
    std::fclose(v);
  }
}

unsigned DownloadSink::Accept(const char* data, std::size_t n) {
  if (outcome_ != kWriting) return 0;
  if (!checked_) {
    checked_ = true;
    if (!CheckAnswer()) return 0;
  }
  std::size_t take = n;
  if (expected_ > 0) {
    // With 1000 expected, 400 kept and 500 written, room is 100: a chunk of 200 is cut to 100, and
    // take < n below then ends the transfer as kTooLong.
    const std::int64_t room = std::max<std::int64_t>(0, expected_ - kept_ - written_);
    if (static_cast<std::int64_t>(take) > room) take = static_cast<std::size_t>(room);
  }
  const std::size_t wrote = take ? engine::FaultInjection::fwrite(data, 1, take, file_) : 0;
  // Only the bytes the file took are hashed, so after a short write the state still matches what
  // was written.
  if (wrote) update::MD5Update(&md5_, data, wrote);
  written_ += static_cast<std::int64_t>(wrote);
  if (wrote != take) {
    write_errno_ = errno;
    outcome_ = kWriteFailed;
    show_error_->store(true);
    return 0;
  }
  if (take < n) {
    engine::log("download passed its announced size of %lld bytes, stopped: %s",
                static_cast<long long>(expected_), path_.c_str());
    outcome_ = kTooLong;
    return 0;
  }
  return static_cast<unsigned>(n);
}

bool DownloadSink::Close() {
  if (!file_) return false;
  // fclose flushes the stdio buffer, so a full disk may show up only here, after every Accept
  // succeeded.
  const bool closed = std::fclose(file_) == 0;
  if (!closed && write_errno_ == 0) write_errno_ = errno;
  file_ = nullptr;
  if (!closed) {
    if (outcome_ == kWriting) outcome_ = kWriteFailed;
    show_error_->store(true);
  }
  if (outcome_ != kWriting) return false;
  if (md5_ok_ && kept_ + written_ > 0) {
    unsigned char digest[16];
    // MD5Final works on a copy, so Md5State can still hand out a state that a later resume
    // continues.
    update::MD5_CTX last = md5_;
    update::MD5Final(digest, &last);
    md5_text_ = update::MD52String(digest);
  }
  return true;
}

}  // namespace resource
