// TexDecoder: the background picture decoder. A process-wide singleton with one worker thread
// that turns encoded pictures (PNG, JPEG and the other types engine::Image reads) into decoded
// engine pictures, so that the main thread never decodes.
//
// A request of one or more pictures, each with optional separate alpha bytes, is submitted on
// the main thread; the worker decodes it (highest priority first, the oldest first among
// equals), merges the alpha picture where it can and reduces 32- and 24-bit pictures to 16 bits
// unless the priority is 7 (keep quality); at the next update() the main thread hands the
// results to the request's DecodeProtocol and deletes the pictures. Textures are the caller's
// business, on the main thread.
//
// Request states:
//   pending   in pending_ (queue mutex)          DecodeMultiTextureAsync
//   decoding  held by the worker only             WorkerMain takes it
//   finished  in finished_ (finished mutex)       WorkerMain puts it there (decoded or not)
//   gone      deleted                             update() hands it back; Stop()
// requests_ (id -> request) and the id counter belong to the main thread. The aborted flag is
// set by the main thread and only read by the worker: an abort never waits for the worker, it
// only keeps the protocol from being called (a request not yet taken is not decoded). The two
// mutexes are never held together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/byte_buffer.h"
#include "core/vector_map.h"
#include "csprite/decode_protocol.h"
#include "engine/base/ref.h"

namespace csprite {

struct SrcImageInfo {
  const char* name = "";  // not owned; for log lines
  core::ByteBuffer colour;
  core::ByteBuffer alpha;  // empty: no separate alpha picture
};

struct TextureDecoderRequestInfo {
  std::vector<SrcImageInfo> sources;
  std::vector<TextureDecoderResult> results;
  int status = 0;  // 0 pending, 1 done
  std::size_t next = 0;
  unsigned id = 0;
  std::uint8_t priority = 0;
  std::atomic<bool> aborted{false};
  DecodeProtocol* protocol = nullptr;
  bool allSucceeded = true;
};

class TexDecoder : public engine::Ref {
 public:
  // Priority at which pictures keep 32 bits per pixel.
  static constexpr std::uint8_t kKeepQualityPriority = 7;

  static TexDecoder* sharedTexDecoder();
  static bool hasInstance();
  // Stops and destroys the shared decoder.
  static void releaseInstance();

  TexDecoder();
  ~TexDecoder() override;

  void Start();
  // Joins the worker and deletes every request still known, without calling any protocol.
  void Stop();
  bool isRunning() const { return worker_.joinable(); }

  // One picture. A length of 0 or less means no bytes.
  unsigned DecodeOneTextureAsync(const char* name, const void* colour, int colourLength,
                                 const void* alpha, int alphaLength, DecodeProtocol* protocol,
                                 std::uint8_t priority);
  // The multi-picture builder (one at a time, main thread).
  void BeginMultiDecode(int count);
  void AppendMultiDecode(int index, const char* name, const void* colour, int colourLength,
                         const void* alpha, int alphaLength);
  unsigned EndMultiDecode(DecodeProtocol* protocol, std::uint8_t priority);
  // Takes the sources over (the vector is left empty); each gets private copies of its bytes.
  unsigned DecodeMultiTextureAsync(std::vector<SrcImageInfo>& sources, DecodeProtocol* protocol,
                                   std::uint8_t priority);
  void AbortDecode(unsigned id);
  // Main thread, once per frame: hands finished requests back.
  void update(float seconds);

  // Decodes one source into result (whose data is an engine::Image). Any thread.
  static void DecodeImageImpl(const SrcImageInfo& source, TextureDecoderResult& result,
                              bool convert, bool keepQuality);

  std::size_t getKnownRequestCount() const { return requests_.size(); }

 private:
  void WorkerMain();
  void DecodeRequest(TextureDecoderRequestInfo* request);
  static void DeleteRequest(TextureDecoderRequestInfo* request);

  bool stop_ = false;  // under queue_mutex_
  std::thread worker_;
  std::mutex queue_mutex_;
  std::condition_variable wake_;
  core::VectorMap<std::uint8_t, TextureDecoderRequestInfo*> pending_;  // queue_mutex_
  std::mutex finished_mutex_;
  std::vector<TextureDecoderRequestInfo*> finished_;  // finished_mutex_
  std::unordered_map<unsigned, TextureDecoderRequestInfo*> requests_{11};
  std::vector<SrcImageInfo> builder_;
  bool builder_open_ = false;
  unsigned id_counter_ = 0;
  int total_memory_ = 0;
};

}  // namespace csprite
