// A 64 MiB pack through the whole update flow (version file, resource service, download job
// with its sink and validator, MD5 check) from nginx on 127.0.0.1, against bare libcurl
// writing the same file; and the flow through the fault proxy with and without one cut.
// Wall time of the download step (LoadNextDiffPatch until the step's callback); the merge that
// follows is not timed (the pack is random bytes, so it fails at once).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "engine/platform/file_utils.h"
#include "engine/script/script_engine.h"
#include "resource/i_resource_load_listner.h"
#include "resource/res_service.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "update/flow/version_manager.h"
#include "update/path_tool.h"

namespace {

// 64 << 20 is 67,108,864 bytes. The same constant fills the pack, goes into the size attribute of
// v.xml, is passed to RequestDownload and scales the throughput figures, so these change together.
constexpr std::size_t kPackBytes = 64u << 20;

// Files and servers shared by the benchmarks here. root is a member, so its destructor runs after
// the body of ~Server, when both servers that depend on the directory are already gone.
struct Server {
  testsupport::TempDir root;
  testsupport::NginxServer* nginx = nullptr;
  testsupport::FaultProxy* proxy = nullptr;
  std::string md5;
  Server() {
    // The fixed seed gives the same bytes, and so the same MD5, on every run.
    std::mt19937 gen(64);
    std::string bytes(kPackBytes, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    testsupport::writeFile(root.file("patchs/2/main.pkdb"), bytes);
    md5 = update::PathTool::GetFileMd5(root.file("patchs/2/main.pkdb"));
    // The version file has to describe the pack just written: its MD5 is taken from the file on
    // disk and its size from kPackBytes.
    testsupport::writeFile(
        root.file("v.xml"),
        "<PackFile max_version=\"2\" app_version_code=\"7\"><PackInfoList><PackInfo version=\"2\" "
        "sub_dir=\"2\" md5=\"" +
            md5 + "\" size=\"" + std::to_string(kPackBytes) + "\"/></PackInfoList></PackFile>");
    nginx = new testsupport::NginxServer(root.path());
    proxy = new testsupport::FaultProxy(nginx->port());
  }
  // The proxy forwards to nginx's port, so it goes first.
  ~Server() {
    delete proxy;
    delete nginx;
  }
};

// Built on the first call and kept until exit, so the pack is generated and the servers are
// started once, outside the timed spans.
Server& TheServer() {
  static Server server;
  return server;
}

// Drives the service from this thread until the Lua global turns true, or returns false after
// max_ms. A global that was never set reads as nil and counts as not done. The 200 microsecond
// sleep bounds how finely completion is noticed.
bool Pump(resource::ResService* service, const char* global, int max_ms) {
  lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  while (std::chrono::steady_clock::now() < until) {
    service->update(0.016f);
    lua_getglobal(L, global);
    const bool done = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Turns a global Lua function into a handle for the C++ callbacks. The pop leaves the Lua stack as
// it was found.
int Ref(const char* global) {
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  lua_State* L = script->getLuaState();
  lua_getglobal(L, global);
  const int handle = script->referenceFunction(L, -1);
  lua_pop(L, 1);
  return handle;
}

// One download of the pack through the flow from `base`, `cut_at` > 0 cutting it once there.
void RunFlow(benchmark::State& state, bool through_proxy, long cut_at) {
  Server& server = TheServer();
  if (!server.nginx->running() || !server.proxy->running()) {
    state.SkipWithError("nginx or the fault proxy did not start");
    return;
  }
  testsupport::TempDir writable;
  engine::FileUtils::getInstance()->setWritablePath(writable.path());
  update::PathTool::CreateDirectoryInDisk(writable.file("patchs"));
  resource::ResService* service = new resource::ResService();
  service->Start();
  const std::string base = through_proxy ? server.proxy->url("/") : server.nginx->url("/");
  service->SetRemoteUrlPath(base.c_str());
  update::VersionManager* vm = new update::VersionManager();
  vm->SetRetryPolicy(3, 0.01, 0.05);
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  // A code 1 report sets bench_dl only when it is final or not ok, so progress reports leave the
  // wait running.
  script->executeString(
      "bench_info = false bench_dl = false bench_merge = false "
      "function bench_version() bench_info = true end "
      "function bench_cb(code, ok, fin) "
      "  if code == 1 and (fin or not ok) then bench_dl = true end "
      "  if code == 3 then bench_merge = true end "
      "end");
  vm->SetUpdateCallBack(Ref("bench_cb"));
  vm->InitLocalFiles();
  for (auto _ : state) {
    update::PathTool::DeleteFileInDisk(writable.file("patchs/2.pkdb"));
    // Flags left true by the previous round would make Pump return at once.
    script->executeString("bench_info = false bench_dl = false bench_merge = false");
    // Armed again in each round, before the first request. For half the pack the rule reads
    // "kind=cut&match=main.pkdb&at=33554432".
    if (cut_at > 0) server.proxy->fault("kind=cut&match=main.pkdb&at=" + std::to_string(cut_at));
    // The clock starts before GetVersionInfo, so the reported time also holds the version file's
    // fetch.
    const auto start = std::chrono::steady_clock::now();
    vm->GetVersionInfo(Ref("bench_version"), base + "v.xml");
    // The order matters: the version callback must have run before the patch is asked for, and ||
    // stops at the first step that fails.
    if (!Pump(service, "bench_info", 10000) || !vm->LoadNextDiffPatch(1) ||
        !Pump(service, "bench_dl", 60000)) {
      state.SkipWithError("the download did not finish");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Waits, off the clock, for the code 3 report, so that the merge does not run into the next
    // round. The result is ignored.
    Pump(service, "bench_merge", 10000);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackBytes));
  vm->release();
  service->Stop();
  service->release();
}

void BM_FlowDownload64MiB(benchmark::State& state) { RunFlow(state, false, 0); }
BENCHMARK(BM_FlowDownload64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// libcurl takes any return other than size * count as a write error and ends the transfer, so the
// item count from fwrite is scaled back to bytes.
std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// The peer: libcurl's easy interface writing the body to a file, nothing else.
void BM_BareCurl64MiB(benchmark::State& state) {
  Server& server = TheServer();
  testsupport::TempDir dir;
  const std::string url = server.nginx->url("/patchs/2/main.pkdb");
  for (auto _ : state) {
    std::FILE* f = std::fopen(dir.file("pack").c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
    // Opening the file and creating the handle stay off the clock; connecting does not, as each
    // round has a new handle.
    const auto start = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    // Closed before the time is read, so flushing the stdio buffer is counted.
    std::fclose(f);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackBytes));
}
BENCHMARK(BM_BareCurl64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Raises the caller's flag on completion without looking at the result. Free deletes the object,
// so it must come from new, one for each request.
struct DoneListener : resource::IResourceLoadListner {
  bool* done;
  explicit DoneListener(bool* d) : done(d) {}
  void OperationCompleted(unsigned, resource::ResLoadInfo&) override { *done = true; }
  void Free() override { delete this; }
};

// The flow's transfer alone: the resource service's retried download (job, sink, validator)
// of the pack to a file, without the version file and the MD5 check.
void BM_ServiceDownload64MiB(benchmark::State& state) {
  Server& server = TheServer();
  testsupport::TempDir writable;
  resource::ResService* service = new resource::ResService();
  service->Start();
  service->SetRemoteUrlPath(server.nginx->url("/").c_str());
  const std::string target = writable.file("pack");
  for (auto _ : state) {
    update::PathTool::DeleteFileInDisk(target);
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    service->RequestDownload("patchs/2/main.pkdb", 2, new DoneListener(&done), target.c_str(),
                             kPackBytes, resource::TransferPolicy());
    // The 60 s limit counts from the start of the request.
    const auto until = start + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < until) {
      service->update(0.016f);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackBytes));
  service->Stop();
  service->release();
}
BENCHMARK(BM_ServiceDownload64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The uncut run through the proxy is the baseline for the cut one: their difference is the cost of
// the cut and recovery, without the proxy's own overhead.
void BM_FlowViaProxy64MiB(benchmark::State& state) { RunFlow(state, true, 0); }
BENCHMARK(BM_FlowViaProxy64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FlowViaProxyCutOnce64MiB(benchmark::State& state) {
  RunFlow(state, true, static_cast<long>(kPackBytes / 2));
}
BENCHMARK(BM_FlowViaProxyCutOnce64MiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
