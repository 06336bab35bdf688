/*
 * Decodes pictures on one worker thread and hands the results back on the thread that calls
 * update(). A request enters requests_, which owns it, and pending_; the worker takes it from
 * there, decodes it and puts it in finished_, and update() calls its protocol and deletes it. The
 * two queues have a mutex each, while requests_ has none and belongs to the calling side. Nothing
 * is decoded until Start() has run; Stop() joins the worker and drops every request.
 */
#include "csprite/tex_decoder.h"

#include <unistd.h>

#include "engine/base/log.h"
#include "engine/renderer/image.h"

namespace csprite {

namespace {

TexDecoder* g_instance = nullptr;

// A private, aligned copy of the caller's bytes (none for a length of 0 or less).
void copyInto(core::ByteBuffer& buffer, const void* bytes, int length) {
  buffer.reset();
  if (!bytes || length <= 0) return;
  buffer.setExternal(const_cast<void*>(bytes), static_cast<std::uint32_t>(length));
  // Until align() succeeds the buffer points at the caller's memory, which may be gone when the
  // worker reads it, so a failed copy leaves the buffer empty.
  if (!buffer.align()) buffer.reset();
}

int deviceTotalMemoryMB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  // Widened before multiplying: 1048576 pages of 4096 bytes make 2^32, too much for a 32-bit long,
  // and shift down to 4096 MiB.
  return static_cast<int>((static_cast<long long>(pages) * page_size) >> 20);
}

}  // namespace

TexDecoder* TexDecoder::sharedTexDecoder() {
  // The constructor stores the object in g_instance. It does not start the worker.
  if (!g_instance) new TexDecoder();
  return g_instance;
}

bool TexDecoder::hasInstance() { return g_instance != nullptr; }

void TexDecoder::releaseInstance() {
  if (!g_instance) return;
  TexDecoder* d = g_instance;
  d->Stop();
  d->release();
}

TexDecoder::TexDecoder() {
  if (g_instance) engine::log("TexDecoder:Attempted to allocate a second instance of a singleton.");
  g_instance = this;
}

TexDecoder::~TexDecoder() {
  Stop();
  if (g_instance == this) g_instance = nullptr;
}

void TexDecoder::Start() {
  if (worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stop_ = false;
  }
  worker_ = std::thread(&TexDecoder::WorkerMain, this);
}

// The flag is set under the lock so that the worker cannot miss the wake-up between testing it and
// going to sleep. The join waits for a request being decoded to finish; the deletions must come
// after it, as the worker is still using that request. The queues hold bare pointers and are just
// cleared. A second call finds nothing left to do.
void TexDecoder::Stop() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    pending_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    finished_.clear();
  }
  for (auto& entry : requests_) DeleteRequest(entry.second);
  requests_.clear();
  builder_.clear();
  builder_open_ = false;
}

unsigned TexDecoder::DecodeOneTextureAsync(const char* name, const void* colour, int colourLength,
                                           const void* alpha, int alphaLength,
                                           DecodeProtocol* protocol, std::uint8_t priority) {
  std::vector<SrcImageInfo> sources(1);
  sources[0].name = name ? name : "";
  copyInto(sources[0].colour, colour, colourLength);
  copyInto(sources[0].alpha, alpha, alphaLength);
  return DecodeMultiTextureAsync(sources, protocol, priority);
}

// Opens a request of `count` empty pictures, dropping one still open. Slots that are not filled
// before EndMultiDecode() come back as failed.
void TexDecoder::BeginMultiDecode(int count) {
  builder_.clear();
  builder_.resize(count > 0 ? std::size_t(count) : 0);
  builder_open_ = true;
}

void TexDecoder::AppendMultiDecode(int index, const char* name, const void* colour,
                                   int colourLength, const void* alpha, int alphaLength) {
  if (!builder_open_ || index < 0 || std::size_t(index) >= builder_.size()) {
    engine::log("TexDecoder: picture %d is outside the open request", index);
    return;
  }
  SrcImageInfo& src = builder_[std::size_t(index)];
  src.name = name ? name : "";
  copyInto(src.colour, colour, colourLength);
  copyInto(src.alpha, alpha, alphaLength);
}

unsigned TexDecoder::EndMultiDecode(DecodeProtocol* protocol, std::uint8_t priority) {
  builder_open_ = false;
  std::vector<SrcImageInfo> sources;
  sources.swap(builder_);
  return DecodeMultiTextureAsync(sources, protocol, priority);
}

unsigned TexDecoder::DecodeMultiTextureAsync(std::vector<SrcImageInfo>& sources,
                                             DecodeProtocol* protocol, std::uint8_t priority) {
  auto* request = new TextureDecoderRequestInfo();
  // Swapped, not copied: the caller's vector is left empty.
  request->sources.swap(sources);
  request->results.resize(request->sources.size());
  for (std::size_t i = 0; i < request->sources.size(); ++i) {
    SrcImageInfo& src = request->sources[i];
    // Sources appended by the builder are private already; align() of an owned block copies
    // again, so only external bytes are copied here.
    if (src.colour.isExternal() && !src.colour.align()) src.colour.reset();
    if (src.alpha.isExternal() && !src.alpha.align()) src.alpha.reset();
    request->results[i].data = new engine::Image();
  }
  request->priority = priority;
  request->protocol = protocol;
  request->id = ++id_counter_;
  requests_[request->id] = request;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    pending_.insert({priority, request});
  }
  wake_.notify_one();
  return request->id;
}

// Marks the request and no more: it still travels to update(), which deletes it without calling
// the protocol. A decode already under way runs to its end. Unknown ids are ignored.
void TexDecoder::AbortDecode(unsigned id) {
  auto it = requests_.find(id);
  if (it != requests_.end()) it->second->aborted = true;
}

void TexDecoder::WorkerMain() {
  for (;;) {
    TextureDecoderRequestInfo* request = nullptr;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      // Tested before the queue, so stopping leaves the waiting requests undecoded for Stop() to
      // delete.
      if (stop_) return;
      // The last entry: the highest priority, and among equals the first submitted (a new
      // entry goes before the older ones of its priority).
      auto last = pending_.end() - 1;
      request = last->second;
      pending_.erase(last);
    }
    if (!request->aborted) DecodeRequest(request);
    std::lock_guard<std::mutex> lock(finished_mutex_);
    finished_.push_back(request);
  }
}

void TexDecoder::DecodeRequest(TextureDecoderRequestInfo* request) {
  // Requests of kKeepQualityPriority skip the 16-bit conversion. One failed picture clears
  // allSucceeded, but the rest are still decoded.
  const bool keep = request->priority == kKeepQualityPriority;
  for (std::size_t i = 0; i < request->sources.size(); ++i) {
    DecodeImageImpl(request->sources[i], request->results[i], !keep, keep);
    request->next = i + 1;
    request->allSucceeded = request->allSucceeded && request->results[i].success;
  }
  request->status = 1;
}

void TexDecoder::DecodeImageImpl(const SrcImageInfo& source, TextureDecoderResult& result,
                                 bool convert, bool keepQuality) {
  result.success = false;
  auto* image = static_cast<engine::Image*>(result.data);
  if (!image) return;
  image->setConvert16Bit(convert);
  image->setKeepQuality(keepQuality);
  const bool has_colour = source.colour.size() > 0;
  const bool has_alpha = source.alpha.size() > 0;
  // A colour picture whose alpha does not decode can still succeed; alpha without colour decodes
  // nothing and fails.
  if (has_colour && has_alpha) {
    image->setHasSeparateAlpha(true);
    if (image->initWithImageData(source.colour.data(), source.colour.size())) {
      auto* alpha = new engine::Image();
      if (alpha->initWithImageData(source.alpha.data(), source.alpha.size())) {
        image->mergeAlpha(alpha);
      } else {
        engine::log("TexDecoder: alpha picture of [%s] does not decode", source.name);
      }
      image->setAlphaImage(alpha);
      alpha->release();
    }
  } else if (has_colour) {
    image->initWithImageData(source.colour.data(), source.colour.size());
  }
  // Success is judged by the size of the picture, not by what initWithImageData() returned.
  if (image->getWidth() > 0 && image->getHeight() > 0) {
    result.width = image->getWidth();
    result.height = image->getHeight();
    result.success = true;
    const engine::PixelFormat f = image->getPixelFormat();
    if (convert && (f == engine::PixelFormat::kRGBA8888 || f == engine::PixelFormat::kRGB888)) {
      image->convert16bit();
    }
    // Read after the conversion, which can change the length.
    result.dataLength = static_cast<int>(image->getDataLen());
  }
}

void TexDecoder::update(float /*seconds*/) {
  if (total_memory_ == 0) {
    total_memory_ = deviceTotalMemoryMB();
    engine::log("total memory %d", total_memory_);
  }
  std::vector<TextureDecoderRequestInfo*> batch;
  {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    if (finished_.empty()) return;
    // Swapped out so that the protocols run without the lock and the worker can go on adding.
    batch.swap(finished_);
  }
  std::vector<unsigned> ids;
  ids.reserve(batch.size());
  // The ids are copied first because a protocol may call Stop(), after which the remaining
  // pointers in the batch may be compared but not followed.
  for (TextureDecoderRequestInfo* request : batch) ids.push_back(request->id);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Deleted already when a protocol stopped the decoder from inside an earlier call.
    auto it = requests_.find(ids[i]);
    if (it == requests_.end() || it->second != batch[i]) continue;
    TextureDecoderRequestInfo* request = batch[i];
    if (!request->aborted && request->protocol) {
      request->protocol->setDecodeData(request->results, request->allSucceeded);
    }
    // The protocol may have stopped the decoder (which deleted the request).
    it = requests_.find(ids[i]);
    if (it == requests_.end() || it->second != request) continue;
    requests_.erase(it);
    // This releases the images, so a protocol that keeps one needs a reference of its own.
    DeleteRequest(request);
  }
}

void TexDecoder::DeleteRequest(TextureDecoderRequestInfo* request) {
  for (TextureDecoderResult& r : request->results) {
    if (r.data) static_cast<engine::Image*>(r.data)->release();
    r.data = nullptr;
  }
  delete request;
}

}  // namespace csprite
