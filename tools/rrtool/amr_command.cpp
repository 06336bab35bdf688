/*
 * Converts voice files in both directions for the command line and reports what was written.
 * RunAmr picks the action. Encoding hands both paths to the voice library, while decode and wav
 * share one path through memory: readAll loads the input, the library states the decoded size, a
 * buffer of that size is filled, and writeAll stores it. The limits are tested before the large
 * allocations they guard. Reports go to out() and errors to stderr, with the exit status telling
 * the two apart.
 */
#include "tools/rrtool/amr_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/rrtool/command.h"
#include "voice/amr_conversion.h"
#include "voice/amr_format.h"

namespace rrtool {
namespace {

// An hour of speech is 57.6 MB of PCM; anything that would decode to more is refused rather
// than allocated.
constexpr std::size_t kMaxPcmBytes = std::size_t(512) << 20;
// Applies to the input of decode and wav, and readAll tests it before it sizes its buffer.
constexpr long kMaxAmrBytes = 64L << 20;

const char kUsageText[] =
    "usage: rrtool amr encode IN.pcm OUT.amr   raw 8 kHz mono 16-bit PCM to an AMR file\n"
    "       rrtool amr decode IN.amr OUT.pcm   AMR file to raw PCM\n"
    "       rrtool amr wav IN.amr OUT.wav      AMR file to a WAV file\n";

// For wrong arguments only; --help prints the same text to out() and succeeds.
int usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

// OUT: bytes. False (with a message) when the file cannot be read or is too large.
bool readAll(const char* path, std::vector<std::uint8_t>& bytes) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "rrtool amr: cannot open %s: %s\n", path, std::strerror(errno));
    return false;
  }
  // Stays -1 when the seek fails, as ftell also returns on failure, so a single length >= 0 test
  // covers both. A pipe, which cannot seek, is refused this way.
  long length = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) length = std::ftell(in);
  bool ok = length >= 0 && length <= kMaxAmrBytes && std::fseek(in, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(length));
    // An empty file counts as read without calling fread; decode then turns it away for lacking
    // the magic.
    ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
  }
  std::fclose(in);
  if (!ok) {
    std::fprintf(stderr, "rrtool amr: cannot read %s%s\n", path,
                 length > kMaxAmrBytes ? " (larger than 64 MiB)" : "");
  }
  return ok;
}

// Stores size bytes at path, replacing what was there. False, with a message, when creating,
// writing or closing fails.
bool writeAll(const char* path, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::fprintf(stderr, "rrtool amr: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  struct stat st;
  // Asked while the file is open, because the failure path below may delete only a regular file.
  // Output sent to a device such as /dev/full must not remove the device node.
  bool regular = ::fstat(::fileno(out), &st) == 0 && S_ISREG(st.st_mode);
  // An empty result (an AMR file of the magic alone) comes from an empty vector whose data()
  // may be null, which fwrite must not be given.
  bool ok = size == 0 || std::fwrite(bytes, 1, size, out) == size;
  // fclose stands first so that it runs even after a failed write. It also flushes the buffer, so
  // a full disk may show up only here.
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "rrtool amr: cannot write %s\n", path);
    if (regular) std::remove(path);
  }
  return ok;
}

int decode(const char* input, const char* output, bool wav) {
  std::vector<std::uint8_t> amr;
  if (!readAll(input, amr)) return kFailed;
  if (amr.size() < voice::kAmrMagicBytes ||
      std::memcmp(amr.data(), voice::kAmrMagic, voice::kAmrMagicBytes) != 0) {
    std::fprintf(stderr, "rrtool amr: %s is not an AMR file (no \"#!AMR\" line)\n", input);
    return kFailed;
  }
  // Sizing comes before decoding so that a small input with a huge decoded length is refused
  // before the buffer is allocated.
  std::size_t pcmBytes = voice::decodedPcmBytes(amr.data(), amr.size());
  if (pcmBytes > kMaxPcmBytes) {
    std::fprintf(stderr, "rrtool amr: %s would decode to more than 512 MiB\n", input);
    return kFailed;
  }
  // The WAV header shares the buffer with the samples, so its bytes are added to the allocation;
  // raw PCM has none.
  std::size_t header = wav ? voice::kWavHeaderBytes : 0;
  std::vector<std::uint8_t> out(header + pcmBytes);
  std::size_t n = wav ? voice::amrToWav(amr.data(), amr.size(), out.data(), out.size())
                      : voice::decodeAmrToPcm(amr.data(), amr.size(), out.data(), out.size());
  if (!writeAll(output, out.data(), n)) return kFailed;
  const voice::AmrFrames frames = voice::countAmrFrames(amr.data(), amr.size());
  std::fprintf(rrtool::out(), "%s: %zu frames, %zu bytes\n", output,
               pcmBytes / voice::kPcmFrameBytes, n);
  if (frames.dropped > 0) {
    std::fprintf(rrtool::out(), "%s: %zu damaged frames dropped\n", input, frames.dropped);
  }
  return kOk;
}

}  // namespace

int RunAmr(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsageText, rrtool::out());
    return kOk;
  }
  if (argc != 4) return usage();
  const char* action = argv[1];
  const char* input = argv[2];
  const char* output = argv[3];
  if (std::strcmp(action, "encode") == 0) {
    if (voice::convertPcmFileToAmr(input, output) != 0) {
      std::fprintf(stderr, "rrtool amr: cannot encode %s into %s\n", input, output);
      return kFailed;
    }
    struct stat st;
    // The file is already encoded here, so a failed stat only makes the report say 0 bytes.
    long long size = ::stat(output, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    std::fprintf(rrtool::out(), "%s: %lld bytes\n", output, size);
    return kOk;
  }
  if (std::strcmp(action, "decode") == 0) return decode(input, output, false);
  if (std::strcmp(action, "wav") == 0) return decode(input, output, true);
  return usage();
}

}  // namespace rrtool
