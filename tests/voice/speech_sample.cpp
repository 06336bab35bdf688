/*
 * Produces the speech sample with external tools and provides the measures the tests compare audio
 * by: PCM bytes become samples, samples become one energy per frame, and two energy series become
 * a correlation. The sample and any failure are kept in static variables for the life of the
 * process. The flag guarding them is a plain bool, so the first call has to finish before other
 * threads make theirs.
 */
#include "tests/voice/speech_sample.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "tests/support/temp_dir.h"

namespace voicetest {

bool run(const std::string& command) {
  int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::string& speechPcm(std::string* error) {
  static std::string pcm;
  static std::string failure;
  static bool made = false;
  if (!made) {
    // Set before the tools run, so a failure is remembered too and not retried by every test.
    made = true;
    testsupport::TempDir dir;
    std::string wav = dir.file("speech.wav");
    std::string raw = dir.file("speech.pcm");
    std::string speak =
        "espeak-ng -v en -s 150 -w '" + wav +
        "' 'The river runs past the old mill. Voice messages travel as small files between "
        "players, and every word should survive the trip.' 2>&1";
    // Normalised below full scale so that resampling does not clip; the silence before and
    // after the words is cut so that the sample starts and ends on speech frames.
    std::string resample = "sox -V1 '" + wav +
                           "' -t raw -r 8000 -c 1 -b 16 -e signed-integer -L '" + raw +
                           "' gain -n -3 silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse "
                           "2>&1";
    if (!run(speak)) {
      failure = speak;
    } else if (!run(resample)) {
      failure = resample;
    } else {
      pcm = testsupport::readFile(raw);
      if (pcm.empty()) failure = "sox produced no samples";
    }
  }
  // Filled in on every call, so later callers also learn why the sample is empty.
  if (error) *error = failure;
  return pcm;
}

std::vector<std::int16_t> samplesOf(const std::string& pcm) {
  // An odd last byte is left out.
  std::vector<std::int16_t> s(pcm.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Through an unsigned type first: a signed char of 0x80 would extend to -128 and overwrite the
    // high byte in the OR.
    auto lo = static_cast<std::uint8_t>(pcm[2 * i]);
    auto hi = static_cast<std::uint8_t>(pcm[2 * i + 1]);
    s[i] = static_cast<std::int16_t>(lo | hi << 8);
  }
  return s;
}

std::vector<double> frameEnergy(const std::vector<std::int16_t>& samples) {
  std::vector<double> e;
  // A rest shorter than a frame is skipped: 400 samples give 2 energies.
  for (std::size_t at = 0; at + 160 <= samples.size(); at += 160) {
    double sum = 0;
    for (std::size_t i = at; i < at + 160; ++i) sum += double(samples[i]) * samples[i];
    e.push_back(std::sqrt(sum / 160));
  }
  return e;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n < 2) return 0;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  // A constant series has no variance; it gives 0 instead of a division by zero.
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace voicetest
