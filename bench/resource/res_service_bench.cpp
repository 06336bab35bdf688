// ResService file reads from a package database against the same reads made by a direct loop
// over Sqlite3Tool::QueryFileResFromDb, and one hundred requests for one key against one
// hundred separate reads.
//
// Fixture: a package database "script.pkdb" of 10,000 small files (96..607 bytes of script-like
// text, compressed and enciphered as the content tool stores them), opened by the service from
// the writable directory, with the use-database switch on. The service path is the whole road
// a resource takes: RequestAsyncLoad with a heap listener, the worker's lookup, the finished
// list, and the per-frame delivery that calls and frees the listener.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/file_utils.h"
#include "resource/i_resource_load_listner.h"
#include "resource/res_service.h"
#include "update/db_file_info.h"
#include "update/hash_string.h"
#include "update/packs_db.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace {

constexpr int kFiles = 10000;

struct Fixture {
  std::string dir;
  std::vector<std::string> paths;
  std::vector<unsigned> keys;
  resource::ResService* service = nullptr;
  sqlite3* direct_db = nullptr;

  Fixture() {
    char tmpl[] = "/tmp/rrbench.XXXXXX";
    dir = mkdtemp(tmpl);
    sqlite3* db = update::Sqlite3Tool::OpenOrCreateDb(dir + "/script.pkdb");
    update::Sqlite3Tool::BeginTransition(db);
    for (int i = 0; i < kFiles; ++i) {
      char path[64];
      std::snprintf(path, sizeof path, "script/module%05d.lua", i);
      paths.push_back(path);
      keys.push_back(update::hashString(path, 0));
      std::string text;
      const int lines = 3 + i % 16;
      for (int l = 0; l < lines; ++l) text += "local v" + std::to_string(l) + " = call(" +
                                               std::to_string(i * l) + ")\n";
      update::DbFileInfo info;
      const update::PathHashInfo hash = update::PathTool::GetPathHashInfo(path);
      info.hash0 = hash.hash0;
      info.hash1 = hash.hash1;
      info.hash2 = hash.hash2;
      info.version = 1;
      info.file_name = path;
      update::Sqlite3Tool::ReplaceFileInfoToDb(db, info, text.data(),
                                               static_cast<unsigned>(text.size()), true, true);
    }
    update::Sqlite3Tool::CommitTransition(db);
    update::Sqlite3Tool::CloseDb(db);

    engine::FileUtils::getInstance()->setWritablePath(dir);
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(dir + "/assets");
    service = new resource::ResService();
    service->OpenPatchDB(update::packs_db, false);
    engine::FileUtils::getInstance()->setUseDB(true);
    service->Start();
    direct_db = update::Sqlite3Tool::OpenDb(dir + "/script.pkdb", false);
  }
  ~Fixture() {
    update::Sqlite3Tool::CloseDb(direct_db);
    service->Stop();
    service->release();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Counts deliveries and the bytes seen; one per request, freed by the service after its call.
struct Tally {
  int delivered = 0;
  long long bytes = 0;
  const void* last_block = nullptr;
  int distinct_blocks = 0;
};

class CountingListener : public resource::IResourceLoadListner {
 public:
  explicit CountingListener(Tally* tally) : tally_(tally) {}
  void OperationCompleted(unsigned, resource::ResLoadInfo& info) override {
    ++tally_->delivered;
    tally_->bytes += info.size;
    if (info.data != tally_->last_block) {
      ++tally_->distinct_blocks;
      tally_->last_block = info.data;
    }
  }
  void Free() override { delete this; }

 private:
  Tally* tally_;
};

// 10,000 requests queued at once, then frames run back to back until all are delivered.
void BM_ServiceReads(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    Tally tally;
    for (int i = 0; i < kFiles; ++i) {
      f.service->RequestAsyncLoad(f.paths[i].c_str(), f.keys[i], new CountingListener(&tally), 4,
                                  false, resource::kResRequestFile, nullptr);
    }
    while (tally.delivered < kFiles) f.service->update(0.016f);
    benchmark::DoNotOptimize(tally.bytes);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ServiceReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same 10,000 reads in a loop on the calling thread.
void BM_DirectQueryLoop(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    long long bytes = 0;
    for (int i = 0; i < kFiles; ++i) {
      const update::PathHashInfo hash = update::PathTool::GetPathHashInfo(f.paths[i].c_str());
      unsigned char* data = nullptr;
      unsigned long size = 0;
      update::Sqlite3Tool::QueryFileResFromDb(f.direct_db, hash, &data, size, true);
      bytes += static_cast<long long>(size);
      std::free(data);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DirectQueryLoop)->Unit(benchmark::kMillisecond)->UseRealTime();


// Frames until delivery at the engine's pace: 10,000 requests queued in one frame, then one
// update every 1/60 s. Counts the frames after the request frame until the first and the last
// delivery.
void BM_ServiceReadsFramePaced(benchmark::State& state) {
  Fixture& f = fixture();
  double first_sum = 0, last_sum = 0;
  for (auto _ : state) {
    Tally tally;
    for (int i = 0; i < kFiles; ++i) {
      f.service->RequestAsyncLoad(f.paths[i].c_str(), f.keys[i], new CountingListener(&tally), 4,
                                  false, resource::kResRequestFile, nullptr);
    }
    int frame = 0, first = -1;
    auto next = std::chrono::steady_clock::now();
    while (tally.delivered < kFiles) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      ++frame;
      f.service->update(1.0f / 60);
      if (first < 0 && tally.delivered > 0) first = frame;
    }
    first_sum += first;
    last_sum += frame;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_delivery_frame"] = first_sum / n;
  state.counters["last_delivery_frame"] = last_sum / n;
}
BENCHMARK(BM_ServiceReadsFramePaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 100 requests for one key: one read, 100 listener calls.
void BM_Service100SameKey(benchmark::State& state) {
  Fixture& f = fixture();
  double blocks = 0;
  for (auto _ : state) {
    Tally tally;
    for (int i = 0; i < 100; ++i) {
      f.service->RequestAsyncLoad(f.paths[42].c_str(), f.keys[42], new CountingListener(&tally),
                                  4, false, resource::kResRequestFile, nullptr);
    }
    while (tally.delivered < 100) f.service->update(0.016f);
    blocks += tally.distinct_blocks;
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.counters["reads_per_batch"] = blocks / static_cast<double>(state.iterations());
  state.counters["calls_per_batch"] = 100;
}
BENCHMARK(BM_Service100SameKey)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the same 100 reads made one by one.
void BM_Direct100SameFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const update::PathHashInfo hash = update::PathTool::GetPathHashInfo(f.paths[42].c_str());
      unsigned char* data = nullptr;
      unsigned long size = 0;
      update::Sqlite3Tool::QueryFileResFromDb(f.direct_db, hash, &data, size, true);
      std::free(data);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Direct100SameFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
