// The single-channel AMR narrow-band storage format and the PCM it carries.
//
//   file  = "#!AMR\n" frame*
//   frame = header byte, payload of kAmrPayloadBytes[type] bytes
//   header byte: bit 7 padding, bits 6..3 frame type (0..15), bit 2 quality, bits 1..0 padding
//
// PCM is signed 16-bit little-endian, one channel, 8000 samples per second; one codec frame is
// 160 samples (320 bytes, 20 ms).
#pragma once

#include <cstddef>
#include <cstdint>

namespace voice {

constexpr char kAmrMagic[] = "#!AMR\n";
constexpr std::size_t kAmrMagicBytes = 6;

constexpr int kSamplesPerFrame = 160;
constexpr std::size_t kPcmFrameBytes = 320;
constexpr int kSampleRate = 8000;

// Largest storage frame: the 12.2 kbit/s mode, header byte plus 31 payload bytes.
constexpr std::size_t kMaxAmrFrameBytes = 32;

// Payload bytes by frame type 0..15 (types 8..11 are comfort noise, 12..14 reserved,
// 15 no data).
constexpr std::uint8_t kAmrPayloadBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31,
                                               5,  6,  5,  5,  0,  0,  0,  0};

constexpr int amrFrameType(std::uint8_t header) { return (header >> 3) & 0x0F; }
constexpr std::size_t amrPayloadBytes(std::uint8_t header) {
  return kAmrPayloadBytes[amrFrameType(header)];
}

constexpr std::size_t kWavHeaderBytes = 44;

}  // namespace voice
