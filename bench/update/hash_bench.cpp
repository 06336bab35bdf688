// Path hash, block cipher and MD5 beside their peers: a plain FNV-1a loop over the same paths,
// and the system's libcrypto MD5 (loaded at run time: the library itself never links it).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "update/crypto_tool.h"
#include "update/hash_string.h"
#include "update/md5.h"

namespace {

// Built once on first use and then shared, so both hash benchmarks run over the same 512 strings
// and building them is not part of later calls.
const std::vector<std::string>& gamePaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> p;
    const char* dirs[] = {"script/ui/",  "ui/Login/",  "effect/texture/",
                          "wmap/1001/",  "icon/item/", "assets/effect/script/",
                          "media/sound/"};
    for (int i = 0; i < 512; ++i) {
      // Every third path, starting with the first, ends in .lua. For example i = 8 takes directory
      // 1 and gives "ui/Login/Name_296.png".
      p.push_back(std::string(dirs[i % 7]) + "Name_" + std::to_string(i * 37) +
                  (i % 3 ? ".png" : ".lua"));
    }
    return p;
  }();
  return paths;
}

std::size_t totalBytes(const std::vector<std::string>& paths) {
  std::size_t n = 0;
  for (const auto& p : paths) n += p.size();
  return n;
}

void BM_hashString_GamePaths(benchmark::State& state) {
  const auto& paths = gamePaths();
  for (auto _ : state) {
    unsigned acc = 0;
    // Folding each hash into acc gives every result a use, so the compiler cannot drop the calls.
    for (const auto& p : paths) acc ^= update::hashString(p.c_str(), 1);
    benchmark::DoNotOptimize(acc);
  }
  state.SetBytesProcessed(state.iterations() * totalBytes(paths));
}
BENCHMARK(BM_hashString_GamePaths);

void BM_Peer_Fnv1a_GamePaths(benchmark::State& state) {
  const auto& paths = gamePaths();
  for (auto _ : state) {
    unsigned acc = 0;
    for (const auto& p : paths) {
      std::uint32_t h = 2166136261u;
      // Reads up to the terminating zero, as a function given only a C string must. The unsigned
      // type keeps bytes from 0x80 up from being sign-extended before the xor.
      for (const unsigned char* c = reinterpret_cast<const unsigned char*>(p.c_str()); *c; ++c) {
        h = (h ^ *c) * 16777619u;
      }
      acc ^= h;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetBytesProcessed(state.iterations() * totalBytes(paths));
}
BENCHMARK(BM_Peer_Fnv1a_GamePaths);

void BM_EncryptDataAsWow_1MiB(benchmark::State& state) {
  std::vector<unsigned char> buf(1 << 20, 0x5A);
  for (auto _ : state) {
    // The buffer is changed in place, so each pass works on the output of the one before. Only the
    // length matters to the timing, and that stays at 1,048,576 bytes.
    update::CryptoTool::EncryptDataAsWow(buf.data(), buf.size(), 0x1234567u);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * buf.size());
}
BENCHMARK(BM_EncryptDataAsWow_1MiB);

void BM_DecryptDataAsWow_1MiB(benchmark::State& state) {
  std::vector<unsigned char> buf(1 << 20, 0x5A);
  for (auto _ : state) {
    // The input was never enciphered; this times the pass over the bytes and does not check what
    // comes out.
    update::CryptoTool::DecryptDataAsWow(buf.data(), buf.size(), 0x1234567u);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * buf.size());
}
BENCHMARK(BM_DecryptDataAsWow_1MiB);

const std::vector<unsigned char>& md5Input() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(64u << 20);
    std::uint32_t x = 1;
    for (auto& b : d) {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run. The byte
      // comes from bits 16 to 23 because the low bits of such a generator repeat after short
      // periods. The first step gives x = 1103527590 and the byte 198.
      x = x * 1103515245u + 12345u;
      b = static_cast<unsigned char>(x >> 16);
    }
    return d;
  }();
  return data;
}

void BM_MD5_buffer_64MiB(benchmark::State& state) {
  const auto& data = md5Input();
  unsigned char digest[16];
  for (auto _ : state) {
    update::MD5_buffer(digest, data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_MD5_buffer_64MiB)->Unit(benchmark::kMillisecond);

using OpenSslMd5 = unsigned char* (*)(const unsigned char*, std::size_t, unsigned char*);

OpenSslMd5 openSslMd5() {
  // The lookup runs once and its result is kept, null included. The library handle is never
  // closed, which keeps the returned function pointer valid for the life of the process.
  static OpenSslMd5 fn = [] {
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW);
    if (!lib) lib = dlopen("libcrypto.so", RTLD_NOW);
    return lib ? reinterpret_cast<OpenSslMd5>(dlsym(lib, "MD5")) : nullptr;
  }();
  return fn;
}

void BM_Peer_OpenSSL_MD5_64MiB(benchmark::State& state) {
  OpenSslMd5 md5 = openSslMd5();
  // Null means that neither library name could be loaded or that the symbol was not found. The
  // benchmark is then reported as skipped and the pointer is not called.
  if (!md5) {
    state.SkipWithError("libcrypto not found");
    return;
  }
  const auto& data = md5Input();
  unsigned char digest[16], ours[16];
  update::MD5_buffer(ours, data.data(), data.size());
  md5(data.data(), data.size(), digest);
  // Comparing speeds makes sense only if both sides compute the same function, so one digest from
  // each is checked over the full input before the timed loop starts.
  if (std::memcmp(digest, ours, 16) != 0) {
    state.SkipWithError("digests differ");
    return;
  }
  for (auto _ : state) {
    md5(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Peer_OpenSSL_MD5_64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
