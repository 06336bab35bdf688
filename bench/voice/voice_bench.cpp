// Voice conversion of 60 s of real speech (espeak-ng, resampled to 8 kHz by sox), side by side
// with a bare loop over the codec's own encode and decode calls on the same frames. The
// difference is what the framing costs: the frame copies, the storage-table walk, the sample
// byte order, the bounds checks and the standard-error line.
//
// "audio_s" is seconds of audio converted per second of wall time (times real time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include "voice/amr_conversion.h"
#include "voice/amr_format.h"

namespace {

constexpr double kSeconds = 60;
constexpr std::size_t kPcmBytes = static_cast<std::size_t>(kSeconds * 8000 * 2);

const char kText[] =
    "The river runs past the old mill, and the children of the miller watch the boats go by. "
    "Voice messages travel as small files between players. Meet me at the north gate when the "
    "bell rings twice, and bring the map you found in the cellar.";

// 60 s of speech: the spoken paragraph repeated. Exits when the tools are missing.
const std::vector<std::uint8_t>& speech() {
  static std::vector<std::uint8_t> pcm;
  if (!pcm.empty()) return pcm;
  char dir[] = "/tmp/rrbench.XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  std::string wav = std::string(dir) + "/speech.wav";
  std::string raw = std::string(dir) + "/speech.pcm";
  std::string command = "espeak-ng -v en -s 150 -w '" + wav + "' '" + kText + "' && sox -V1 '" +
                        wav + "' -t raw -r 8000 -c 1 -b 16 -e signed-integer -L '" + raw +
                        "' gain -n -3";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "voice_bench: cannot make the speech sample: %s\n", command.c_str());
    std::exit(1);
  }
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::uint8_t> once((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  std::remove(wav.c_str());
  std::remove(raw.c_str());
  std::remove(dir);
  if (once.size() < voice::kPcmFrameBytes) std::exit(1);
  while (pcm.size() < kPcmBytes) pcm.insert(pcm.end(), once.begin(), once.end());
  pcm.resize(kPcmBytes);
  return pcm;
}

std::vector<short> samplesOf(const std::vector<std::uint8_t>& pcm) {
  std::vector<short> s(pcm.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<short>(pcm[2 * i] | pcm[2 * i + 1] << 8);
  return s;
}

const std::vector<std::uint8_t>& amr() {
  static std::vector<std::uint8_t> file;
  if (file.empty()) {
    const auto& pcm = speech();
    file.resize(6 + pcm.size() / 320 * 32);
    file.resize(voice::encodePcmToAmr(pcm.data(), pcm.size(), file.data(), file.size()));
  }
  return file;
}

void setCounters(benchmark::State& state) {
  state.counters["audio_s"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_Encode_Voice(benchmark::State& state) {
  const auto& pcm = speech();
  std::vector<std::uint8_t> out(6 + pcm.size() / 320 * 32);
  for (auto _ : state) {
    benchmark::DoNotOptimize(voice::encodePcmToAmr(pcm.data(), pcm.size(), out.data(), out.size()));
  }
  setCounters(state);
}

void BM_Encode_BareCodec(benchmark::State& state) {
  const std::vector<short> original = samplesOf(speech());
  std::vector<short> samples = original;
  std::vector<std::uint8_t> out(6 + samples.size() / 160 * 32);
  for (auto _ : state) {
    void* enc = Encoder_Interface_init(1);
    std::size_t at = 6;
    for (std::size_t f = 0; f + 160 <= samples.size(); f += 160) {
      at += static_cast<std::size_t>(
          Encoder_Interface_Encode(enc, MR122, samples.data() + f, out.data() + at, 0));
    }
    Encoder_Interface_exit(enc);
    benchmark::DoNotOptimize(at);
    // The codec filters its input in place: give the next round the same frames.
    state.PauseTiming();
    samples = original;
    state.ResumeTiming();
  }
  setCounters(state);
}

void BM_Decode_Voice(benchmark::State& state) {
  const auto& file = amr();
  std::vector<std::uint8_t> out(voice::decodedPcmBytes(file.data(), file.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        voice::decodeAmrToPcm(file.data(), file.size(), out.data(), out.size()));
  }
  setCounters(state);
}

void BM_Decode_BareCodec(benchmark::State& state) {
  const auto& file = amr();
  std::vector<std::size_t> frames;
  for (std::size_t at = 6; at < file.size(); at += 1 + voice::amrPayloadBytes(file[at]))
    frames.push_back(at);
  std::vector<short> out(frames.size() * 160);
  for (auto _ : state) {
    void* dec = Decoder_Interface_init();
    for (std::size_t i = 0; i < frames.size(); ++i)
      Decoder_Interface_Decode(dec, file.data() + frames[i], out.data() + 160 * i, 0);
    Decoder_Interface_exit(dec);
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state);
}

BENCHMARK(BM_Encode_Voice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_BareCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Voice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_BareCodec)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
