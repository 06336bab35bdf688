// Conversion of voice messages between 8 kHz PCM, AMR files and WAV files, over the
// narrow-band AMR codec. These are the bounded forms every caller inside the system uses: each
// takes the capacity of its output buffer and never writes past it. The four exported C
// functions (voice/voice_api.h) wrap them for outside callers that pass no capacity.
//
// No shared state: each call creates and destroys its own codec state, so any thread may call.
// Progress lines go to standard error ("Frame structure ...", "Decoded ..."); failures of the
// outside world (files, codec state) are logged through engine::log with the "[voice]" tag.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voice {

// Encodes the whole 320-byte frames of `pcm` (a trailing partial frame is ignored) in the
// 12.2 kbit/s mode with discontinuous transmission on, and writes "#!AMR\n" followed by the
// frames into `out`. `out` may be `pcm` itself (in-place encoding: the bytes of frame k always
// end before frame k + 1 begins), otherwise it must not overlap `pcm`; `pcm` is never written
// through in the separate-buffer form. Encoding stops before a frame that would pass
// `capacity`. Returns the bytes written, header included: 6 + the frame bytes, or 0 when
// `capacity` is below 6 or the encoder cannot be created (nothing is written then).
std::size_t encodePcmToAmr(const std::uint8_t* pcm, std::size_t pcmLength, std::uint8_t* out,
                           std::size_t capacity);

// The frames of an AMR file: those that decode, and those dropped for a reserved frame type
// (12..14) or for being cut off by the end of the input (only the last can be).
struct AmrFrames {
  std::size_t decodable = 0;
  std::size_t dropped = 0;
};
AmrFrames countAmrFrames(const std::uint8_t* amr, std::size_t amrLength);

// PCM bytes that decoding `amr` produces: 320 per decodable frame after the magic; 0 without
// the magic. Lets a caller size the output exactly.
std::size_t decodedPcmBytes(const std::uint8_t* amr, std::size_t amrLength);

// Decodes an AMR file held in memory into PCM. Without the "#!AMR\n" magic nothing is written
// and 0 is returned. A frame of a reserved type and a truncated last frame are dropped, each
// with a log line naming its offset. Decoding stops before a frame whose 320 bytes would pass
// `capacity` (logged). Returns the PCM bytes written, always a multiple of 320.
std::size_t decodeAmrToPcm(const std::uint8_t* amr, std::size_t amrLength, std::uint8_t* pcm,
                           std::size_t capacity);

// Decodes into `wav` from offset 44 and writes the 44-byte WAV header (8000 Hz, mono, 16 bit)
// in front; without the magic the header alone, with a data length of 0. Returns 44 + the PCM
// bytes, or 0 (nothing written) when `capacity` is below 44.
std::size_t amrToWav(const std::uint8_t* amr, std::size_t amrLength, std::uint8_t* wav,
                     std::size_t capacity);

// Writes the 44-byte WAV header for `pcmBytes` bytes of 8 kHz mono 16-bit PCM.
void writeWavHeader(std::uint8_t* out, std::uint32_t pcmBytes);

// Reads the raw PCM file `inputPath` (no header is looked for), encodes it and writes the AMR
// file `outputPath`. Returns 0 on success, 1 on any failure: a missing, unreadable or empty
// input, an output that cannot be opened or fully written. No output file is left behind on
// failure; on success the output is complete.
int convertPcmFileToAmr(const char* inputPath, const char* outputPath);

}  // namespace voice
