#include "voice/amr_conversion.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include "engine/base/log.h"
#include "voice/amr_format.h"

namespace voice {
namespace {

// Codec states, paired create/destroy.
struct EncoderState {
  void* state = Encoder_Interface_init(/*dtx=*/1);
  ~EncoderState() {
    if (state) Encoder_Interface_exit(state);
  }
};
struct DecoderState {
  void* state = Decoder_Interface_init();
  ~DecoderState() {
    if (state) Decoder_Interface_exit(state);
  }
};

bool hasMagic(const std::uint8_t* amr, std::size_t amrLength) {
  return amr && amrLength >= kAmrMagicBytes && std::memcmp(amr, kAmrMagic, kAmrMagicBytes) == 0;
}

void putLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::size_t encodePcmToAmr(const std::uint8_t* pcm, std::size_t pcmLength, std::uint8_t* out,
                           std::size_t capacity) {
  if (!out || capacity < kAmrMagicBytes) return 0;
  if (!pcm) pcmLength = 0;
  EncoderState encoder;
  if (!encoder.state) {
    engine::log("[voice] cannot create the AMR encoder");
    return 0;
  }

  // The codec filters the speech frame it is given in place although its parameter is const,
  // and it wants aligned host-order samples: every frame is copied out first. That also keeps
  // in-place encoding sound, since frame k is fully read before its bytes are written.
  short speech[kSamplesPerFrame];
  std::uint8_t frame[kMaxAmrFrameBytes];
  std::size_t written = kAmrMagicBytes;
  int frames = 0;
  for (std::size_t at = 0; at + kPcmFrameBytes <= pcmLength; at += kPcmFrameBytes) {
    const std::uint8_t* src = pcm + at;
    for (int i = 0; i < kSamplesPerFrame; ++i) {
      speech[i] = static_cast<short>(static_cast<std::uint16_t>(src[2 * i]) |
                                     static_cast<std::uint16_t>(src[2 * i + 1]) << 8);
    }
    int n = Encoder_Interface_Encode(encoder.state, MR122, speech, frame, /*forceSpeech=*/0);
    if (n <= 0 || static_cast<std::size_t>(n) > kMaxAmrFrameBytes) {
      engine::log("[voice] AMR encoder failed on frame %d", frames);
      break;
    }
    if (written + static_cast<std::size_t>(n) > capacity) {
      engine::log("[voice] AMR output full after %d frames", frames);
      break;
    }
    std::memcpy(out + written, frame, static_cast<std::size_t>(n));
    written += static_cast<std::size_t>(n);
    ++frames;
  }

  std::fprintf(stderr, "\n%s%i%s%i%s\n", "Frame structure AMR MIME file storage format: ", frames,
               " frames, ", static_cast<int>(written), " bytes.");
  // Last: in place, the first six bytes still belonged to frame 0 until it was encoded.
  std::memcpy(out, kAmrMagic, kAmrMagicBytes);
  return written;
}

namespace {

// Frame types 12..14 are reserved: no codec mode stands behind them.
bool reservedType(int type) { return type >= 12 && type <= 14; }

// Walks the frames after the magic. `frame(at, header_and_payload)` sees each decodable one;
// a frame of a reserved type or cut off by the end of the input is dropped, reported to
// `dropped(at, why)` with its offset. Stops early when `frame` returns false.
template <class Frame, class Dropped>
AmrFrames walkFrames(const std::uint8_t* amr, std::size_t amrLength, Frame frame, Dropped dropped) {
  AmrFrames found;
  if (!hasMagic(amr, amrLength)) return found;
  for (std::size_t at = kAmrMagicBytes; at < amrLength;) {
    const int type = amrFrameType(amr[at]);
    const std::size_t bytes = 1 + amrPayloadBytes(amr[at]);
    if (reservedType(type)) {
      dropped(at, "has a reserved frame type");
      ++found.dropped;
      at += bytes;
      continue;
    }
    if (bytes > amrLength - at) {
      dropped(at, "is cut off");
      ++found.dropped;
      break;
    }
    if (!frame(at)) break;
    ++found.decodable;
    at += bytes;
  }
  return found;
}

}  // namespace

AmrFrames countAmrFrames(const std::uint8_t* amr, std::size_t amrLength) {
  return walkFrames(
      amr, amrLength, [](std::size_t) { return true; }, [](std::size_t, const char*) {});
}

std::size_t decodedPcmBytes(const std::uint8_t* amr, std::size_t amrLength) {
  return countAmrFrames(amr, amrLength).decodable * kPcmFrameBytes;
}

std::size_t decodeAmrToPcm(const std::uint8_t* amr, std::size_t amrLength, std::uint8_t* pcm,
                           std::size_t capacity) {
  if (!hasMagic(amr, amrLength) || !pcm) return 0;
  DecoderState decoder;
  if (!decoder.state) {
    engine::log("[voice] cannot create the AMR decoder");
    return 0;
  }

  // Every frame handed over is whole; it is copied out because the decoder wants a buffer of
  // its own.
  std::uint8_t frame[kMaxAmrFrameBytes];
  short speech[kSamplesPerFrame];
  std::size_t written = 0;
  int frames = 0;
  walkFrames(
      amr, amrLength,
      [&](std::size_t at) {
        if (written + kPcmFrameBytes > capacity) {
          engine::log("[voice] PCM output full after %d frames; %zu AMR bytes not decoded", frames,
                      amrLength - at);
          return false;
        }
        std::memset(frame, 0, sizeof frame);
        std::memcpy(frame, amr + at, 1 + amrPayloadBytes(amr[at]));
        Decoder_Interface_Decode(decoder.state, frame, speech, /*bfi=*/0);
        std::uint8_t* dst = pcm + written;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(dst, speech, kPcmFrameBytes);
#else
        for (int i = 0; i < kSamplesPerFrame; ++i) {
          putLe16(dst + 2 * i, static_cast<std::uint16_t>(speech[i]));
        }
#endif
        written += kPcmFrameBytes;
        ++frames;
        return true;
      },
      [](std::size_t at, const char* why) {
        engine::log("[voice] AMR frame at offset %zu %s, dropped", at, why);
      });

  std::fprintf(stderr, "\n%s%i%s\n", "Decoded ", frames, " frames.");
  return written;
}

void writeWavHeader(std::uint8_t* out, std::uint32_t pcmBytes) {
  std::memcpy(out + 0, "RIFF", 4);
  putLe32(out + 4, 36 + pcmBytes);
  std::memcpy(out + 8, "WAVE", 4);
  std::memcpy(out + 12, "fmt ", 4);
  putLe32(out + 16, 16);               // format chunk length
  putLe16(out + 20, 1);                // PCM
  putLe16(out + 22, 1);                // channels
  putLe32(out + 24, kSampleRate);      // sample rate
  putLe32(out + 28, kSampleRate * 2);  // bytes per second
  putLe16(out + 32, 2);                // bytes per sample frame
  putLe16(out + 34, 16);               // bits per sample
  std::memcpy(out + 36, "data", 4);
  putLe32(out + 40, pcmBytes);
}

std::size_t amrToWav(const std::uint8_t* amr, std::size_t amrLength, std::uint8_t* wav,
                     std::size_t capacity) {
  if (!wav || capacity < kWavHeaderBytes) return 0;
  // The RIFF sizes are 32-bit: never decode more than they can state.
  std::size_t room = capacity - kWavHeaderBytes;
  constexpr std::size_t kMaxRiffData = 0xFFFFFFFFu - 36;
  if (room > kMaxRiffData) room = kMaxRiffData;
  std::size_t pcmBytes = decodeAmrToPcm(amr, amrLength, wav + kWavHeaderBytes, room);
  writeWavHeader(wav, static_cast<std::uint32_t>(pcmBytes));
  return kWavHeaderBytes + pcmBytes;
}

int convertPcmFileToAmr(const char* inputPath, const char* outputPath) {
  if (!inputPath || !outputPath) return 1;
  std::FILE* in = std::fopen(inputPath, "rb");
  if (!in) {
    engine::log("[voice] cannot open \"%s\" for reading", inputPath);
    return 1;
  }
  // Only a regular file has a length to trust (a directory opens, and reports LONG_MAX).
  struct stat st;
  if (::fstat(::fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    engine::log("[voice] \"%s\" is not a regular file", inputPath);
    std::fclose(in);
    return 1;
  }
  long length = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) length = std::ftell(in);
  if (length <= 0 || std::fseek(in, 0, SEEK_SET) != 0) {
    if (length == 0) {
      engine::log("[voice] \"%s\" is empty", inputPath);
    } else {
      engine::log("[voice] cannot take the length of \"%s\"", inputPath);
    }
    std::fclose(in);
    return 1;
  }

  // One buffer, encoded in place. It holds at least the six-byte magic: an input shorter than
  // that still gives the header-only file.
  std::size_t size = static_cast<std::size_t>(length);
  std::size_t capacity = size < kAmrMagicBytes ? kAmrMagicBytes : size;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[capacity]);
  if (!buffer) {
    engine::log("[voice] no memory for %zu bytes of \"%s\"", size, inputPath);
    std::fclose(in);
    return 1;
  }
  std::size_t got = std::fread(buffer.get(), 1, size, in);
  std::fclose(in);
  if (got != size) {
    engine::log("[voice] cannot read \"%s\"", inputPath);
    return 1;
  }

  std::FILE* out = std::fopen(outputPath, "wb");
  if (!out) {
    engine::log("[voice] cannot open \"%s\" for writing", outputPath);
    return 1;
  }
  // A cut file is removed, but only a regular one: the output may be a device or a pipe.
  bool regular = ::fstat(::fileno(out), &st) == 0 && S_ISREG(st.st_mode);
  std::size_t amrBytes = encodePcmToAmr(buffer.get(), size, buffer.get(), capacity);
  bool ok = amrBytes > 0 && std::fwrite(buffer.get(), 1, amrBytes, out) == amrBytes;
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) {
    engine::log("[voice] cannot write \"%s\"", outputPath);
    if (regular) std::remove(outputPath);
    return 1;
  }
  return 0;
}

}  // namespace voice
