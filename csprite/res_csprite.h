// ResCsprite: the resource object of every picture of the game: a csprite file (packed sprite
// animations, see csprite/csprite_file.h) or a single picture file, read by the resource
// service and turned into textures and named animations on the main thread.
//
// Road of a load (states of resource::ResObj):
//   1 reading      the base reads the bytes through the resource service
//   2 read         PresentImplAsync: the file is checked; its pictures go to the TexDecoder
//   3 presenting   (decodeRequestId pending) ... setDecodeData on a later frame
//   4 ready        textures and animations built, the read bytes freed, listeners told
//   5 failed       empty data, unknown type, bad magic, damaged file, a picture that does not
//                  decode: nothing is left built, listeners told
// ETC1 files skip the decoder: their pictures become textures inside PresentImplAsync, which
// then completes synchronously (the base is told not to mark the object presenting).
//
// Owns one reference to each texture and each animation. Animations are keyed by
// hashString(name, 0), which folds case: names differing only in case are one entry, the later
// one wins. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "csprite/csprite_file.h"
#include "csprite/decode_protocol.h"
#include "engine/math/vec2.h"
#include "resource/res_obj.h"

namespace engine {
class Animation;
class Texture2D;
}  // namespace engine

namespace csprite {

class ResCsprite : public resource::ResObj, public DecodeProtocol {
 public:
  enum ResourceType { kTypeUnknown = 0, kTypeCsprite = 1, kTypePicture = 2 };

  ResCsprite(const char* name, resource::ResObjManager* registry);
  ~ResCsprite() override;

  // From the text after the last "." of the name, case-sensitively: ".csprite" is 1; ".jpg",
  // ".png", ".pvr", ".jpeg", ".lut", ".tiff", ".jxr", ".webp", ".bmp", ".tga" are 2; else 0.
  void EnsureResourceType();
  static int ResourceTypeOf(const char* name);
  int GetResourceType() const { return resource_type_; }

  // None unless ready.
  engine::Animation* GetAnimationByName(const char* name) const;
  engine::Animation* GetFirstAnimation() const;
  engine::Texture2D* GetFirstTexture2D() const;
  const engine::Vec2& GetSortPoint() const { return sort_point_; }

  const std::vector<engine::Texture2D*>& GetTextures() const { return textures_; }
  std::size_t GetAnimationCount() const { return animations_.size(); }
  unsigned GetDecodeRequestId() const { return decode_request_id_; }
  bool IsRawEtc() const { return raw_etc_; }

  void PresentImpl() override {}
  void PresentImplAsync() override;
  void AbortPresentImpl() override;
  void DepresentImpl(bool force) override;
  void setDecodeData(std::vector<TextureDecoderResult>& results, bool allSucceeded) override;

 private:
  // Ends the present with state 5: whatever was built is dropped, the listeners are told.
  void Fail();
  // Completes inside PresentImplAsync (no decode on a later frame).
  void CompleteNow(std::vector<TextureDecoderResult>& results);
  bool BuildTextures(std::vector<TextureDecoderResult>& results);
  void BuildAnimations();
  void CreateAnimationByData(const CspriteFile::Sprite& sprite, bool mirrored);
  void BuildSinglePicture();
  void Register(std::uint32_t key, engine::Animation* animation);
  engine::Animation* Find(std::uint32_t key) const;
  void DropBuilt();

  std::vector<engine::Texture2D*> textures_;                // retained
  std::map<std::uint32_t, engine::Animation*> animations_;  // retained
  int resource_type_ = kTypeUnknown;
  engine::Vec2 sort_point_;
  unsigned decode_request_id_ = 0;
  bool raw_etc_ = false;
  CspriteFile file_;  // the checked view of the read bytes while presenting
};

}  // namespace csprite
