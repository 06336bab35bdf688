#include "voice/voice_api.h"

#include <climits>
#include <cstddef>

#include "voice/amr_conversion.h"
#include "voice/amr_format.h"

namespace {

std::size_t lengthOf(int length) { return length > 0 ? static_cast<std::size_t>(length) : 0; }

// What an int result can state, in whole PCM frames.
constexpr std::size_t kIntPcmRoom =
    (INT_MAX - voice::kWavHeaderBytes) / voice::kPcmFrameBytes * voice::kPcmFrameBytes;

}  // namespace

extern "C" {

int pcmToAmrEndode(const unsigned char* pcm, int pcmLength, unsigned char* amr) {
  // The largest output, 6 + 32 bytes per frame, never exceeds INT_MAX for an int length.
  return static_cast<int>(voice::encodePcmToAmr(pcm, lengthOf(pcmLength), amr, INT_MAX));
}

int changePcmToAmrAndSave(const char* inputPath, const char* outputPath) {
  return voice::convertPcmFileToAmr(inputPath, outputPath);
}

int AmrToPcmDecode(const unsigned char* amr, int amrLength, unsigned char* pcm) {
  return static_cast<int>(voice::decodeAmrToPcm(amr, lengthOf(amrLength), pcm, kIntPcmRoom));
}

int AmrToWav(const unsigned char* amr, int amrLength, unsigned char* wav) {
  return static_cast<int>(
      voice::amrToWav(amr, lengthOf(amrLength), wav, voice::kWavHeaderBytes + kIntPcmRoom));
}

}  // extern "C"
