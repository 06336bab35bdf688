// Real speech for the voice tests: a sentence spoken by espeak-ng, resampled by sox to raw
// 8 kHz mono 16-bit little-endian PCM, cut to
// begin and end on speech. Made once per test run, in a temporary directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voicetest {

// The PCM bytes; empty (with the failing command in `error`) when the tools failed.
const std::string& speechPcm(std::string* error = nullptr);

// Runs a shell command; true when it exits with status 0.
bool run(const std::string& command);

// Samples of little-endian 16-bit PCM bytes.
std::vector<std::int16_t> samplesOf(const std::string& pcm);

// Root-mean-square energy of each 160-sample frame.
std::vector<double> frameEnergy(const std::vector<std::int16_t>& samples);

// Pearson correlation of the first min(a, b) values.
double correlation(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace voicetest
