// DownloadSink: where the body of a download to a local file goes, and what it may put there.
//
// A download resumes after the bytes already in its file (the request asks for the range
// "<kept>-"). The server's answer decides, at its first body bytes, whether the body belongs in
// the file at all:
//   200                                 the whole file: the kept bytes are dropped, the body
//                                       is written from the start
//   206 with Content-Range starting at  the rest of the file: appended after the kept bytes
//       the kept size
//   anything else (an error page, a 416, a 206 for another range)
//                                       refused: nothing is written, the transfer aborts
// The file never grows past the size the caller announced (the pack's size in the version
// file; 0 when unknown): a body that would pass it is written up to that size and the
// transfer aborts, so a server sending without end cannot fill the disk, and the bytes kept
// are still a valid start for the next resume.
//
// Resume validator. The answer that starts a file (200, or 206 from byte 0) leaves its ETag (a
// strong one), or else its Last-Modified, in "<file>.validator" beside it; a resume sends it as
// If-Range, so a server whose file changed meanwhile answers 200 with the new file instead of
// appending its bytes to the old ones. A 416 (the kept part does not fit the server's file) is
// reported as such: the caller drops the kept part and starts once more from zero.
//
// Every acceptance and bound of a download to a file lives here. Thread: the resource worker
// that runs the transfer; Open, Write and Close are called on it in that order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "update/md5.h"

namespace update {
class HttpClient;
}

namespace resource {

class DownloadSink {
 public:
  enum Outcome {
    kWriting,              // nothing went wrong so far
    kRefused,              // the answer's status or range does not belong in the file
    kTooLong,              // the body went past the announced size
    kWriteFailed,          // the disk took fewer bytes than given (full, I/O error)
    kRangeNotSatisfiable,  // 416: the kept part is no start of the server's file
  };

  // `client` answers the status and headers of the response; `show_error` is raised for a
  // failure the player should hear about (a target that cannot be written).
  DownloadSink(const update::HttpClient* client, std::atomic<bool>* show_error)
      : client_(client), show_error_(show_error) {}
  ~DownloadSink();
  DownloadSink(const DownloadSink&) = delete;
  DownloadSink& operator=(const DownloadSink&) = delete;

  // Opens (or creates) the file, keeping its bytes. False, with a log line, when it cannot be
  // opened: such a download fails before it starts. `digest`, when given for exactly the
  // bytes kept (the state an earlier attempt ended with), spares reading them again.
  bool Open(const std::string& path, std::int64_t expected_size,
            const update::MD5_CTX* digest = nullptr, std::int64_t digest_bytes = -1);
  // The digest state over the file's bytes so far, and how many it covers (-1: none).
  const update::MD5_CTX& Md5State() const { return md5_; }
  std::int64_t HashedBytes() const { return md5_ok_ ? kept_ + written_ : -1; }
  // The bytes already in the file, where the transfer resumes.
  std::int64_t KeptSize() const { return kept_; }
  // The validator kept with those bytes ("" when none or nothing is kept).
  const std::string& Validator() const { return validator_; }
  static std::string ValidatorPath(const std::string& file) { return file + ".validator"; }
  // The MD5 text of the whole file, kept bytes and body, hashed as they pass (so nobody reads
  // the file again to check it); set by a Close that returns true, "" otherwise or for an
  // empty file.
  const std::string& Md5Text() const { return md5_text_; }
  // The errno of a failed write or close (0 when none failed).
  int WriteErrno() const { return write_errno_; }
  // The write function of the transfer (HttpClient::WriteFunc); `user` is the sink.
  static unsigned Write(void* data, unsigned size, unsigned count, void* user);
  // Closes the file; true when everything written reached it and the body was accepted.
  bool Close();
  Outcome outcome() const { return outcome_; }

 private:
  unsigned Accept(const char* data, std::size_t n);
  bool CheckAnswer();
  void KeepValidator();

  const update::HttpClient* client_;
  std::atomic<bool>* show_error_;
  std::FILE* file_ = nullptr;
  std::string path_;
  std::int64_t kept_ = 0;      // bytes in the file before the body
  std::int64_t expected_ = 0;  // the announced size of the whole file, 0 when unknown
  std::int64_t written_ = 0;   // body bytes written
  bool checked_ = false;       // the answer was looked at (first body bytes)
  std::string validator_;
  int write_errno_ = 0;
  update::MD5_CTX md5_;
  bool md5_ok_ = true;  // every byte of the file went through md5_
  std::string md5_text_;
  Outcome outcome_ = kWriting;
};

}  // namespace resource
