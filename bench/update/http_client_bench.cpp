// Receive buffer of HttpClient against std::string as the body collector, and the pack walk of
// PackVersionFile::GetDiffPacks against probing every version between two packs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "update/http_client.h"
#include "update/pack_version_file.h"

namespace {

// libcurl hands bodies over in chunks of at most 16 KiB.
constexpr std::size_t kChunk = 16 * 1024;

void BM_HttpClientBuffer(benchmark::State& state) {
  const std::size_t total = static_cast<std::size_t>(state.range(0));
  std::string chunk(kChunk, 'x');
  for (auto _ : state) {
    update::HttpClient client;
    for (std::size_t n = 0; n < total; n += kChunk) client.appendData(chunk.data(), kChunk);
    benchmark::DoNotOptimize(client.getData());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_HttpClientBuffer)->Arg(1 << 20)->Arg(16 << 20);

void BM_StdStringBuffer(benchmark::State& state) {
  const std::size_t total = static_cast<std::size_t>(state.range(0));
  std::string chunk(kChunk, 'x');
  for (auto _ : state) {
    std::string body;
    for (std::size_t n = 0; n < total; n += kChunk) body.append(chunk);
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_StdStringBuffer)->Arg(1 << 20)->Arg(16 << 20);

void BM_HttpClientConstruct(benchmark::State& state) {
  for (auto _ : state) {
    update::HttpClient client;
    benchmark::DoNotOptimize(&client);
  }
}
BENCHMARK(BM_HttpClientConstruct);

// Ten single packs spread over versions 1..gap*10, one combined pack in the middle.
update::PackVersionFile spreadPacks(int gap) {
  update::PackVersionFile f;
  for (int i = 1; i <= 10; ++i) {
    update::PackInfo p{};
    p.version = i * gap;
    f.pack_infos.push_back(p);
  }
  update::CombinedPackInfo c{};
  c.start_version = 3 * gap;
  c.end_version = 5 * gap;
  f.combined_pack_infos.push_back(c);
  return f;
}

void BM_GetDiffPacks(benchmark::State& state) {
  update::PackVersionFile f = spreadPacks(static_cast<int>(state.range(0)));
  std::vector<update::DiffPackInfo> packs;
  for (auto _ : state) {
    f.GetDiffPacks(0, packs);
    benchmark::DoNotOptimize(packs.data());
  }
}
BENCHMARK(BM_GetDiffPacks)->Arg(1)->Arg(1000)->Arg(100000);

// The peer: probe every version from the start to the latest pack.
void BM_ProbeEveryVersion(benchmark::State& state) {
  update::PackVersionFile f = spreadPacks(static_cast<int>(state.range(0)));
  std::vector<update::DiffPackInfo> packs;
  for (auto _ : state) {
    packs.clear();
    update::PackInfo latest;
    f.GetLatestPack(latest);
    for (int v = 1; v <= latest.version; ++v) {
      update::CombinedPackInfo c;
      if (f.GetCombinedPackWithStartVer(v, c)) {
        packs.emplace_back(c);
        v = c.end_version;
        continue;
      }
      update::PackInfo p;
      if (f.GetPack(v, p)) packs.emplace_back(p);
    }
    benchmark::DoNotOptimize(packs.data());
  }
}
BENCHMARK(BM_ProbeEveryVersion)->Arg(1)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
