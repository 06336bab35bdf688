// libFuzzer target for voice input: an AMR file from another player (decoded to PCM and to a
// WAV file through the exported functions, into buffers sized as their contract says) and raw
// PCM from the recorder (encoded in place, as the script call does, and into its own buffer).
//
// Input layout: byte 0 bit 0 = the bytes are PCM to encode instead of an AMR file to decode;
// the rest = the file. Outputs are exact heap buffers, so a write past the documented room is
// caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "voice/amr_conversion.h"
#include "voice/amr_format.h"
#include "voice/voice_api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool encode = data[0] & 1;
  const std::uint8_t* file = data + 1;
  const int length = static_cast<int>(size - 1);

  if (encode) {
    std::vector<std::uint8_t> out(6 + static_cast<std::size_t>(length) / 320 * 32);
    const int n = pcmToAmrEndode(file, length, out.data());
    if (n < 6 || static_cast<std::size_t>(n) > out.size()) __builtin_trap();
    // In place, in a buffer holding just the PCM (and never less than the magic).
    std::vector<std::uint8_t> inPlace(file, file + length);
    if (inPlace.size() < 6) inPlace.resize(6);
    const std::size_t m = voice::encodePcmToAmr(inPlace.data(), static_cast<std::size_t>(length),
                                                inPlace.data(), inPlace.size());
    if (m != static_cast<std::size_t>(n) || std::memcmp(inPlace.data(), out.data(), m) != 0) {
      __builtin_trap();  // the two forms must agree
    }
    return 0;
  }

  const std::size_t pcmBytes = voice::decodedPcmBytes(file, static_cast<std::size_t>(length));
  std::vector<std::uint8_t> pcm(pcmBytes ? pcmBytes : 1);
  const int decoded = AmrToPcmDecode(file, length, pcm.data());
  if (decoded < 0 || static_cast<std::size_t>(decoded) > pcmBytes) __builtin_trap();
  std::vector<std::uint8_t> wav(voice::kWavHeaderBytes + pcmBytes);
  const int wavBytes = AmrToWav(file, length, wav.data());
  if (wavBytes != static_cast<int>(voice::kWavHeaderBytes) + decoded) __builtin_trap();
  return 0;
}
