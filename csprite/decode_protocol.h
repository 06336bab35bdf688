// What the texture decoder hands back: one TextureDecoderResult per source picture, in the
// order of the request, given to the requester's DecodeProtocol on the main thread.
#pragma once

#include <vector>

namespace csprite {

struct TextureDecoderResult {
  int width = 0;
  int height = 0;
  int dataLength = 0;
  // Decoder results: the decoded engine::Image, owned by the decoder and deleted right after
  // setDecodeData returns. A caller building results itself (raw ETC1 pictures) puts the raw
  // colour bytes here, with their length in dataLength.
  void* data = nullptr;
  bool success = false;
  // Used only by callers that build results themselves.
  int alphaLength = 0;
  const void* alphaData = nullptr;
};

class DecodeProtocol {
 public:
  // Main thread. The pictures must not be kept: copy what is needed (into textures).
  virtual ~DecodeProtocol() = default;
  virtual void setDecodeData(std::vector<TextureDecoderResult>& results, bool allSucceeded) = 0;
};

}  // namespace csprite
