/*
 * Checks the conversions between 8 kHz 16-bit mono PCM, AMR storage files and WAV, through the
 * calls that trust the caller's buffer size and through the bounded ones that take a capacity.
 * Inputs are either the shared speech sample or AMR files built by hand for frame types and damage
 * the encoder would not produce. Outputs mostly go into buffers with marker bytes behind them, so
 * that an overrun shows up as a failed check. The sizes used throughout are 320 PCM bytes per
 * frame, at most 32 AMR bytes per frame, a 6-byte magic and a 44-byte WAV header.
 */
#include "voice/amr_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/voice/speech_sample.h"
#include "voice/amr_format.h"
#include "voice/voice_api.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kMagic = "#!AMR\n";
// Not zero, so that stray zero bytes, such as silent samples, are noticed in the guard band.
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 64;

const std::uint8_t* u8(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}
std::string str(const Bytes& b, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()), n);
}

const std::string& speech() {
  std::string error;
  const std::string& pcm = voicetest::speechPcm(&error);
  // An EXPECT because the fatal ASSERT macros need a function returning void. After a failure the
  // caller goes on with an empty string.
  EXPECT_FALSE(pcm.empty()) << "speech fixture failed: " << error;
  return pcm;
}

// 640 bytes from the loudest stretch of the sample, where both frames carry speech.
std::string loudestTwoFrames() {
  const std::string& pcm = speech();
  auto energy = voicetest::frameEnergy(voicetest::samplesOf(pcm));
  std::size_t best = 0;
  // Slides a window of two neighbouring frames over the energies; on a tie the earlier pair stays.
  // The bound i + 1 keeps the second frame inside the vector.
  for (std::size_t i = 0; i + 1 < energy.size(); ++i) {
    if (energy[i] + energy[i + 1] > energy[best] + energy[best + 1]) best = i;
  }
  // A frame index becomes a byte offset by 160 samples of 2 bytes: best = 10 gives bytes 3200 to
  // 3839.
  return pcm.substr(best * 320, 640);
}

// Output buffer with a guard band after `size` usable bytes; intact() tells whether anything
// was written into the band.
struct Guarded {
  // The usable part is filled with the marker too, but only the band behind it is checked. With
  // size 0 data() points straight at the band, so a single written byte is caught unless it equals
  // the marker.
  explicit Guarded(std::size_t size) : bytes(size + kGuardBytes, kGuard), usable(size) {}
  std::uint8_t* data() { return bytes.data(); }
  bool intact() const {
    for (std::size_t i = usable; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
  Bytes bytes;
  std::size_t usable;
};

std::string encode(const std::string& pcm) {
  // pcmToAmrEndode is not told the buffer size, so this has to be the worst case: the magic and 32
  // bytes for each whole frame.
  Bytes out(6 + pcm.size() / 320 * 32);
  int n = pcmToAmrEndode(u8(pcm), static_cast<int>(pcm.size()), out.data());
  return str(out, static_cast<std::size_t>(n));
}

std::string decode(const std::string& amr) {
  // Sized exactly by decodedPcmBytes, so each decode in these tests also checks that this function
  // does not promise too little room.
  Guarded out(voice::decodedPcmBytes(u8(amr), amr.size()));
  int n = AmrToPcmDecode(u8(amr), static_cast<int>(amr.size()), out.data());
  EXPECT_TRUE(out.intact());
  return str(out.bytes, static_cast<std::size_t>(n));
}

// An AMR file of the magic and one frame per type: header byte and `payload` zero bytes.
std::string framesOf(const std::vector<std::pair<int, std::size_t>>& frames) {
  std::string amr = kMagic;
  for (auto [type, payload] : frames) {
    // The frame type sits in bits 3 to 6, and 0x04 is the quality bit of an intact frame: type 7
    // gives 0x3c, type 15 gives 0x7c.
    amr += static_cast<char>(type << 3 | 0x04);
    amr += std::string(payload, '\0');
  }
  return amr;
}

// --- Encoding ----------------------------------------------------------------------------

TEST(PcmToAmrEndode, WholeFramesOnlyAndHeaderAlwaysFirst) {
  const std::string& pcm = speech();
  ASSERT_GE(pcm.size(), 3200u);
  struct Case {
    std::size_t length;
    int frames;
  } cases[] = {{0, 0}, {1, 0}, {319, 0}, {320, 1}, {641, 2}, {959, 2}, {3200, 10}};
  for (const Case& c : cases) {
    std::string amr = encode(pcm.substr(0, c.length));
    ASSERT_GE(amr.size(), 6u) << c.length;
    EXPECT_EQ(amr.substr(0, 6), kMagic) << c.length;
    // Walk the produced frames with the storage table.
    int frames = 0;
    // Each step is the header byte plus the payload its type implies. Dividing the size by 32
    // would miscount, because comfort-noise and no-data frames are shorter.
    for (std::size_t at = 6; at < amr.size(); at += 1 + voice::amrPayloadBytes(amr[at])) ++frames;
    EXPECT_EQ(frames, c.frames) << c.length;
  }
  EXPECT_EQ(encode(pcm.substr(0, 319)), kMagic);
  EXPECT_EQ(encode(pcm.substr(0, 641)), encode(pcm.substr(0, 640)));
}

TEST(PcmToAmrEndode, TwoSpeechFramesAreTwelvePointTwoFramesOf32Bytes) {
  std::string amr = encode(loudestTwoFrames());
  // 6 + 2 * 32 = 70, which puts the second frame header at 6 + 32 = 38.
  ASSERT_EQ(amr.size(), 70u);
  EXPECT_EQ(voice::amrFrameType(amr[6]), 7);
  EXPECT_EQ(voice::amrFrameType(amr[38]), 7);
}

TEST(PcmToAmrEndode, SilenceGivesShortComfortNoiseFrames) {
  std::string silence(320 * 100, '\0');
  std::string amr = encode(silence);
  // Allows fewer than 10 bytes per frame on average; 100 speech frames would take 3200 bytes.
  EXPECT_LT(amr.size(), 6u + 100 * 10) << "DTX is off: silence was coded as speech";
  for (std::size_t at = 6; at < amr.size(); at += 1 + voice::amrPayloadBytes(amr[at])) {
    int type = voice::amrFrameType(amr[at]);
    // Speech frames (7) are allowed because the encoder keeps coding speech for a few frames
    // before it switches to comfort noise (8) and no-data (15).
    EXPECT_TRUE(type == 7 || type == 8 || type == 15) << "frame type " << type;
  }
}

// The codec filters the frame it is given although its input is declared const. Handing it
// the caller's bytes would change the PCM of a separate-buffer call and make in-place and
// separate encoding differ.
TEST(PcmToAmrEndode, InPlaceAndSeparateBufferGiveTheSameBytesAndKeepTheInput) {
  const std::string& pcm = speech();
  Bytes input(pcm.begin(), pcm.end());
  Guarded separate(6 + input.size() / 320 * 32);
  int n = pcmToAmrEndode(input.data(), static_cast<int>(input.size()), separate.data());
  EXPECT_TRUE(separate.intact());
  EXPECT_EQ(str(input, input.size()), pcm) << "the PCM input was written to";

  Bytes inPlace = input;
  // Input and output are the same buffer. A frame takes 320 bytes in and gives at most 32 out, so
  // output falls ever further behind input; the one tight spot is the start, where the 6-byte
  // magic lands on the first frame's samples.
  int m = pcmToAmrEndode(inPlace.data(), static_cast<int>(inPlace.size()), inPlace.data());
  // Fatal, because the next line reads m bytes from one buffer and n from the other.
  ASSERT_EQ(m, n);
  EXPECT_EQ(str(inPlace, static_cast<std::size_t>(m)), str(separate.bytes, n));
}

TEST(PcmToAmrEndode, WritesTheFrameStructureLineToStandardError) {
  std::string pcm = loudestTwoFrames();
  testing::internal::CaptureStderr();
  encode(pcm);
  std::string err = testing::internal::GetCapturedStderr();
  // The whole text is compared, so the leading newline and the wording are fixed. The 70 bytes are
  // the magic and two 32-byte frames.
  EXPECT_EQ(err, "\nFrame structure AMR MIME file storage format: 2 frames, 70 bytes.\n");
}

TEST(PcmToAmrEndode, BoundedFormStopsBeforeAFrameThatDoesNotFit) {
  std::string pcm = speech().substr(0, 3200);
  std::string full = encode(pcm);
  // 0 and 5 are too small for the magic, 6 holds it alone, 37 is one byte short of a first speech
  // frame, and full.size() - 1 is one short of the whole file.
  for (std::size_t capacity : {std::size_t(0), std::size_t(5), std::size_t(6), std::size_t(37),
                               full.size() - 1, full.size()}) {
    Guarded out(capacity);
    std::size_t n = voice::encodePcmToAmr(u8(pcm), pcm.size(), out.data(), capacity);
    EXPECT_TRUE(out.intact()) << capacity;
    EXPECT_LE(n, capacity);
    if (capacity < 6) {
      // Too little room for the magic gives nothing at all, not a part of it.
      EXPECT_EQ(n, 0u);
    } else {
      // A prefix of the complete file, ending on a frame boundary.
      EXPECT_EQ(str(out.bytes, n), full.substr(0, n)) << capacity;
      // Guards against stopping too early: fewer than 32 bytes may be left unused. At capacity 37
      // a result of 6 passes, as 38 > 37.
      EXPECT_GT(n + 32, capacity) << capacity;
    }
  }
}

// --- Decoding ----------------------------------------------------------------------------

TEST(AmrToPcmDecode, MagicAloneOrMissingGivesNothing) {
  struct Case {
    std::string amr;
    int pcm;
    int wav;
  } cases[] = {
      {kMagic, 0, 44},
      {"", 0, 44},
      {"#!AMR", 0, 44},
      {"#!AMR-WB\n" + std::string(40, '\x3c'), 0, 44},
      {std::string(7, '\0'), 0, 44},
  };
  for (const Case& c : cases) {
    // No usable room at all: a single sample written would hit the guard band.
    Guarded pcm(0);
    EXPECT_EQ(AmrToPcmDecode(u8(c.amr), static_cast<int>(c.amr.size()), pcm.data()), c.pcm);
    EXPECT_TRUE(pcm.intact());
    Guarded wav(44);
    EXPECT_EQ(AmrToWav(u8(c.amr), static_cast<int>(c.amr.size()), wav.data()), c.wav);
    EXPECT_TRUE(wav.intact());
    EXPECT_EQ(str(wav.bytes, 4), "RIFF");
    // The OR is zero only if all four bytes of the data size are zero.
    EXPECT_EQ(wav.bytes[40] | wav.bytes[41] | wav.bytes[42] | wav.bytes[43], 0);
  }
}

// Frames of the reserved types 12..14 and a truncated last frame were decoded as speech (a cut
// frame from zeros past the input). They are dropped now, each with a line naming its offset.
TEST(AmrToPcmDecode, EveryCodecFrameTypeGives160SamplesAndReservedOnesAreDropped) {
  for (int type = 0; type < 16; ++type) {
    // The payload has the length listed for the type, reserved ones included. The no-data frame
    // between the two is found only if the decoder steps over the first frame by that same length.
    std::size_t payload = voice::kAmrPayloadBytes[type];
    std::string amr = framesOf({{type, payload}, {15, 0}, {type, payload}});
    testsupport::LogCapture log;
    std::string pcm = decode(amr);
    const bool reserved = type >= 12 && type <= 14;
    // For a reserved type only the no-data frame in the middle is left, so 320 bytes instead of
    // 960.
    EXPECT_EQ(pcm.size(), (reserved ? 1 : 3) * 320u) << "type " << type;
    const auto frames =
        voice::countAmrFrames(reinterpret_cast<const std::uint8_t*>(amr.data()), amr.size());
    EXPECT_EQ(frames.decodable, reserved ? 1u : 3u) << "type " << type;
    EXPECT_EQ(frames.dropped, reserved ? 2u : 0u) << "type " << type;
    EXPECT_EQ(log.contains("[voice] AMR frame at offset 6 has a reserved frame type, dropped"),
              reserved)
        << "type " << type;
  }
  // A no-data frame still stands for 20 ms and must give its 160 samples, or the pauses would
  // shrink.
  std::string noData = decode(framesOf({{15, 0}}));
  EXPECT_EQ(noData.size(), 320u);
}

TEST(AmrToPcmDecode, ATruncatedLastFrameIsDropped) {
  std::string amr = encode(speech().substr(0, 3200));
  std::string whole = decode(amr);
  ASSERT_EQ(whole.size(), 3200u);
  // All three cuts fall inside the last frame, which this test takes to be a 32-byte speech frame;
  // a cut of 31 leaves only its header byte.
  for (std::size_t cut : {std::size_t(1), std::size_t(15), std::size_t(31)}) {
    std::string cutAmr = amr.substr(0, amr.size() - cut);
    testsupport::LogCapture log;
    std::string pcm = decode(cutAmr);
    EXPECT_EQ(pcm.size(), 2880u) << cut;
    // The nine frames before the cut (9 * 320 = 2880 bytes) must come out unchanged.
    EXPECT_EQ(pcm, whole.substr(0, 2880)) << cut;
    EXPECT_TRUE(log.contains("[voice] AMR frame at offset " + std::to_string(amr.size() - 32) +
                             " is cut off, dropped"))
        << cut;
  }
  // A header byte with its payload missing entirely gives nothing.
  EXPECT_EQ(decode(kMagic + "\x3c").size(), 0u);
}

TEST(AmrToPcmDecode, WritesTheDecodedLineToStandardError) {
  std::string amr = framesOf({{15, 0}, {15, 0}, {15, 0}});
  testing::internal::CaptureStderr();
  decode(amr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nDecoded 3 frames.\n");
}

TEST(AmrToPcmDecode, BoundedFormStopsAtWholeFramesWithinTheCapacity) {
  std::string amr = framesOf({{7, 31}, {7, 31}, {7, 31}});
  testsupport::LogCapture log;
  for (std::size_t capacity : {0, 319, 320, 959, 960, 2000}) {
    Guarded out(capacity);
    std::size_t n = voice::decodeAmrToPcm(u8(amr), amr.size(), out.data(), capacity);
    // Capacity counts in whole frames: 959 / 320 gives 2, so 640 bytes, while 2000 would hold 6
    // but the file has only 3.
    EXPECT_EQ(n, std::min<std::size_t>(capacity / 320, 3) * 320) << capacity;
    EXPECT_TRUE(out.intact()) << capacity;
  }
  // Comes from capacity 959, where a third frame is waiting but does not fit.
  EXPECT_TRUE(log.mentions("[voice] PCM output full after 2 frames"));
  // Below 44 bytes not even the WAV header fits, so nothing is written and the result is 0.
  for (std::size_t capacity : {0, 43}) {
    Guarded wav(capacity);
    EXPECT_EQ(voice::amrToWav(u8(amr), amr.size(), wav.data(), capacity), 0u);
    EXPECT_TRUE(wav.intact());
  }
  // 700 bytes behind the header hold two frames and 60 bytes that stay unused.
  Guarded wav(44 + 700);
  EXPECT_EQ(voice::amrToWav(u8(amr), amr.size(), wav.data(), 44 + 700), 44u + 640);
  EXPECT_TRUE(wav.intact());
  // The header must give the 640 bytes really written, not the 960 the file would decode to. Two
  // bytes of the size field are enough for that value.
  EXPECT_EQ(wav.bytes[40] | wav.bytes[41] << 8, 640);
}

// --- WAV -----------------------------------------------------------------------------------

TEST(AmrToWav, HeaderDescribes8kMono16BitAndCarriesTheDecodedPcm) {
  std::string amr = encode(speech());
  std::string pcm = decode(amr);
  Guarded wav(44 + pcm.size());
  int n = AmrToWav(u8(amr), static_cast<int>(amr.size()), wav.data());
  ASSERT_EQ(static_cast<std::size_t>(n), 44 + pcm.size());
  EXPECT_TRUE(wav.intact());
  // Put together byte by byte so that the result does not depend on the host's byte order. The
  // casts come before the shifts, as shifting a promoted int by 24 could overflow its sign bit.
  auto le32 = [&](std::size_t at) {
    return std::uint32_t(wav.bytes[at]) | std::uint32_t(wav.bytes[at + 1]) << 8 |
           std::uint32_t(wav.bytes[at + 2]) << 16 | std::uint32_t(wav.bytes[at + 3]) << 24;
  };
  auto le16 = [&](std::size_t at) { return wav.bytes[at] | wav.bytes[at + 1] << 8; };
  std::string text = str(wav.bytes, 44);
  EXPECT_EQ(text.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples.
  EXPECT_EQ(le32(4), 36 + pcm.size());
  EXPECT_EQ(text.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(16), 16u);
  EXPECT_EQ(le16(20), 1);
  EXPECT_EQ(le16(22), 1);
  EXPECT_EQ(le32(24), 8000u);
  // 8000 samples per second of 2 bytes on one channel.
  EXPECT_EQ(le32(28), 16000u);
  EXPECT_EQ(le16(32), 2);
  EXPECT_EQ(le16(34), 16);
  EXPECT_EQ(text.substr(36, 4), "data");
  EXPECT_EQ(le32(40), pcm.size());
  EXPECT_EQ(str(wav.bytes, static_cast<std::size_t>(n)).substr(44), pcm);
}

// --- Real speech through the codec and through a second decoder ---------------------------

TEST(AmrRoundTrip, DecodedSpeechKeepsTheEnergyEnvelope) {
  const std::string& pcm = speech();
  std::string amr = encode(pcm);
  EXPECT_LT(amr.size(), pcm.size() / 8) << "12.2 kbit/s is a tenth of 128 kbit/s PCM";
  std::string decoded = decode(amr);
  ASSERT_EQ(decoded.size(), pcm.size() / 320 * 320);
  // The codec is lossy, so samples cannot be compared one by one; the loudness of each 20 ms frame
  // survives and can.
  auto in = voicetest::frameEnergy(voicetest::samplesOf(pcm));
  auto out = voicetest::frameEnergy(voicetest::samplesOf(decoded));
  EXPECT_GT(voicetest::correlation(in, out), 0.9);
  // Against a sample that is not this one the envelope does not match.
  std::vector<double> shifted(in.begin() + 25, in.end());
  EXPECT_LT(voicetest::correlation(shifted, out), 0.6);
}

// Each call owns its codec state: calls on several threads at once give the bytes of calls
// made one at a time.
TEST(AmrRoundTrip, ConcurrentCallsGiveTheSameBytesAsOneAtATime) {
  const std::string& pcm = speech();
  const std::string amr = encode(pcm);
  const std::string wav = [&] {
    Bytes out(44 + voice::decodedPcmBytes(u8(amr), amr.size()));
    int n = AmrToWav(u8(amr), static_cast<int>(amr.size()), out.data());
    return str(out, static_cast<std::size_t>(n));
  }();
  ASSERT_GT(wav.size(), 44u);
  constexpr int kThreads = 4;
  std::vector<std::string> encoded(kThreads), decoded(kThreads);
  std::vector<std::thread> threads;
  // The capture redirects standard error for the whole process, so it starts before the first
  // thread and ends after the last join.
  testing::internal::CaptureStderr();
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it; the rest is captured by reference and outlives the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        Bytes out(6 + pcm.size() / 320 * 32);
        std::size_t n = voice::encodePcmToAmr(u8(pcm), pcm.size(), out.data(), out.size());
        // Each thread writes only the elements at its own index, so no lock is needed.
        encoded[t] = str(out, n);
        Bytes w(wav.size());
        n = voice::amrToWav(u8(amr), amr.size(), w.data(), w.size());
        decoded[t] = str(w, n);
        // Stops at the first mismatch so that a later round cannot overwrite the wrong bytes
        // before they are checked after the join.
        if (encoded[t] != amr || decoded[t] != wav) return;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  testing::internal::GetCapturedStderr();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(encoded[t], amr) << "thread " << t;
    EXPECT_EQ(decoded[t], wav) << "thread " << t;
  }
}

TEST(AmrRoundTrip, SecondDecoderReadsOurFileToTheSameLength) {
  testsupport::TempDir dir;
  const std::string& pcm = speech();
  std::string amr = encode(pcm);
  ASSERT_TRUE(testsupport::writeFile(dir.file("speech.amr"), amr));
  // That decoder skips comfort-noise and no-data frames (the pauses, with DTX on); its
  // resampler fills their time from the frame timestamps, so every frame still counts.
  std::string command =
      "ffmpeg -nostdin -v quiet -y -i '" + dir.file("speech.amr") +
      "' -af aresample=async=1:min_hard_comp=0.01:first_pts=0 -f s16le -ac 1 -ar 8000 '" +
      dir.file("ffmpeg.pcm") + "'";
  ASSERT_TRUE(voicetest::run(command)) << command;
  std::string theirs = testsupport::readFile(dir.file("ffmpeg.pcm"));
  std::string ours = decode(amr);
  // Counted in samples, 2 bytes each; the check below allows a difference of one 160-sample frame.
  long difference = long(theirs.size() / 2) - long(ours.size() / 2);
  EXPECT_LE(std::labs(difference), 160) << theirs.size() / 2 << " vs " << ours.size() / 2;
  auto a = voicetest::frameEnergy(voicetest::samplesOf(theirs));
  auto b = voicetest::frameEnergy(voicetest::samplesOf(ours));
  // Stricter than the 0.9 of the round trip, because here both sides decode the same AMR bytes and
  // the encoder's loss cancels out.
  EXPECT_GT(voicetest::correlation(a, b), 0.95);
}

}  // namespace
