/*
 * Turns the bytes of a csprite or picture file into retained textures and a map of animations
 * keyed by name hash. PresentImplAsync chooses between the decoder and the direct ETC1 road, and
 * both meet in setDecodeData, which builds the textures first and then the animations that refer
 * to them. Frames address textures_ by image index, so the results must come in the order of the
 * file's images. file_ is only a view of the read bytes, so these may be freed only after the last
 * build step. Success and failure both settle the state before the listeners are told.
 */
#include "csprite/res_csprite.h"

#include <cstring>
#include <string>

#include "csprite/tex_decoder.h"
#include "engine/base/log.h"
#include "engine/renderer/image.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "update/hash_string.h"

namespace csprite {

namespace {

constexpr const char* kPictureTypes[] = {".jpg",  ".png", ".pvr",  ".jpeg", ".lut",
                                         ".tiff", ".jxr", ".webp", ".bmp",  ".tga"};

std::uint32_t keyOf(std::string_view name) {
  // The copy supplies the terminating zero that hashString needs, since a string_view need not
  // have one.
  const std::string s(name);
  return update::hashString(s.c_str(), 0);
}

// A texture from picture bytes handed over raw (ETC1); null when they do not make one.
engine::Texture2D* rawTexture(const void* bytes, int length, bool premultiplied) {
  // The returned texture carries no reference for the caller: BuildTextures retains the ones it
  // keeps. The image is needed only until the texture is made and is released on success and
  // failure alike.
  if (!bytes || length <= 0) return nullptr;
  auto* image = new engine::Image();
  engine::Texture2D* texture = nullptr;
  if (image->initWithImageData(static_cast<const std::uint8_t*>(bytes), std::size_t(length))) {
    image->setPremultipliedAlpha(premultiplied);
    texture = engine::Texture2D::createWithImage(image);
  }
  image->release();
  return texture;
}

}  // namespace

ResCsprite::ResCsprite(const char* name, resource::ResObjManager* registry)
    : ResObj(name, registry) {
  SetPresentAsync(true);
  EnsureResourceType();
}

ResCsprite::~ResCsprite() {
  // Called here and not left to the base destructor, where virtual calls no longer reach the
  // overrides of this class. DropBuilt afterwards does nothing if the containers are already
  // empty.
  Unload();
  DropBuilt();
}

int ResCsprite::ResourceTypeOf(const char* name) {
  // The last dot of the whole string counts, even inside a directory: "a.b/c" yields ".b/c" and is
  // unknown, and "x.png.csprite" is a csprite.
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  if (!dot) return kTypeUnknown;
  if (std::strcmp(dot, ".csprite") == 0) return kTypeCsprite;
  for (const char* ext : kPictureTypes) {
    if (std::strcmp(dot, ext) == 0) return kTypePicture;
  }
  return kTypeUnknown;
}

void ResCsprite::EnsureResourceType() { resource_type_ = ResourceTypeOf(GetName()); }

engine::Animation* ResCsprite::GetAnimationByName(const char* name) const {
  if (GetState() != kReady || !name) return nullptr;
  return Find(update::hashString(name, 0));
}

engine::Animation* ResCsprite::GetFirstAnimation() const {
  if (GetState() != kReady || animations_.empty()) return nullptr;
  // The map is ordered by hash, so this is the animation with the smallest key, not necessarily
  // the first one in the file.
  return animations_.begin()->second;
}

engine::Texture2D* ResCsprite::GetFirstTexture2D() const {
  if (GetState() != kReady || textures_.empty()) return nullptr;
  return textures_.front();
}

// Does not look at the state, unlike the public getters, because BuildAnimations needs it before
// the object is ready.
engine::Animation* ResCsprite::Find(std::uint32_t key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second;
}

void ResCsprite::Register(std::uint32_t key, engine::Animation* animation) {
  // Retained before the old entry is released: an alias whose name hashes to the key of its own
  // animation replaces it with itself, and releasing first could destroy it. An animation under
  // two keys holds two references, and DropBuilt gives back one per entry.
  animation->retain();
  auto it = animations_.find(key);
  if (it != animations_.end()) {
    it->second->release();
    it->second = animation;
  } else {
    animations_[key] = animation;
  }
}

void ResCsprite::DropBuilt() {
  for (auto& entry : animations_) entry.second->release();
  animations_.clear();
  for (engine::Texture2D* t : textures_) t->release();
  textures_.clear();
}

void ResCsprite::Fail() {
  DropBuilt();
  // After this file_ points at freed bytes and must not be read until the next parse.
  GetData().reset();
  SetState(kFailed);
  NotifyLoadFinish();
}

void ResCsprite::CompleteNow(std::vector<TextureDecoderResult>& results) {
  // The base must not mark the object presenting once PresentImplAsync returns;
  // DepresentImpl turns asynchronous presenting back on for the next load.
  SetPresentAsync(false);
  setDecodeData(results, true);
}

void ResCsprite::PresentImplAsync() {
  core::ByteBuffer& data = GetData();
  if (data.size() == 0 || resource_type_ == kTypeUnknown) {
    SetPresentAsync(false);
    Fail();
    return;
  }
  TexDecoder* decoder = TexDecoder::sharedTexDecoder();
  if (resource_type_ == kTypePicture) {
    raw_etc_ = engine::Image::isEtc1Pkm(data.data(), data.size());
    if (raw_etc_) {
      std::vector<TextureDecoderResult> results(1);
      // Points straight into the read buffer without a copy; setDecodeData finishes with it before
      // the buffer is reset.
      results[0].data = data.data();
      results[0].dataLength = static_cast<int>(data.size());
      results[0].success = true;
      CompleteNow(results);
      return;
    }
    decode_request_id_ = decoder->DecodeOneTextureAsync(
        GetName(), data.data(), static_cast<int>(data.size()), nullptr, 0, this, GetPriority());
    return;
  }

  switch (file_.parse(data.data(), data.size())) {
    case CspriteFile::Status::kOk:
      break;
    case CspriteFile::Status::kBadMagic:
      engine::log("Csprite Fmt Error![%s]", GetName());
      SetPresentAsync(false);
      Fail();
      return;
    case CspriteFile::Status::kDamaged:
      engine::log("Csprite damaged![%s] %s", GetName(), file_.error().c_str());
      SetPresentAsync(false);
      Fail();
      return;
  }
  // Image 0 decides for the whole file: raw_etc_ is a single flag, so all pictures of a file take
  // the same road, here and in BuildTextures.
  const CspriteFile::Image first = file_.image(0);
  raw_etc_ = engine::Image::isEtc1Pkm(first.colour, first.colourLength);
  std::vector<TextureDecoderResult> results;
  if (raw_etc_) {
    results.resize(file_.imageCount());
  } else {
    decoder->BeginMultiDecode(static_cast<int>(file_.imageCount()));
  }
  for (std::size_t i = 0; i < file_.imageCount(); ++i) {
    const CspriteFile::Image img = file_.image(i);
    if (raw_etc_) {
      TextureDecoderResult& r = results[i];
      r.data = const_cast<std::uint8_t*>(img.colour);
      r.dataLength = static_cast<int>(img.colourLength);
      r.alphaData = img.alpha;
      r.alphaLength = static_cast<int>(img.alphaLength);
      r.success = true;
    } else {
      decoder->AppendMultiDecode(static_cast<int>(i), GetName(), img.colour,
                                 static_cast<int>(img.colourLength), img.alpha,
                                 static_cast<int>(img.alphaLength));
    }
  }
  if (raw_etc_) {
    CompleteNow(results);
  } else {
    decode_request_id_ = decoder->EndMultiDecode(this, GetPriority());
  }
}

// A nonzero id means a decode is still pending. Clearing it makes a second abort harmless, and
// hasInstance is asked first so that no decoder is addressed once it is gone.
void ResCsprite::AbortPresentImpl() {
  if (decode_request_id_ && TexDecoder::hasInstance()) {
    TexDecoder::sharedTexDecoder()->AbortDecode(decode_request_id_);
  }
  decode_request_id_ = 0;
}

void ResCsprite::DepresentImpl(bool /*force*/) {
  DropBuilt();
  SetPresentAsync(true);
}

void ResCsprite::setDecodeData(std::vector<TextureDecoderResult>& results, bool allSucceeded) {
  // The request is over, so a listener that aborts or unloads from its callback finds nothing left
  // to cancel.
  decode_request_id_ = 0;
  if (!allSucceeded || !BuildTextures(results)) {
    engine::log("Csprite decode is not all suc! name is [%s]", GetName());
    // Unloading here would drop the waiting listeners unheard; the failure is theirs to know.
    Fail();
    return;
  }
  if (resource_type_ == kTypeCsprite) {
    BuildAnimations();
  } else {
    BuildSinglePicture();
  }
  // Only now, because the sprite records, names and slices used by BuildAnimations are read
  // through file_ from these bytes. The state must be kReady before the listeners run, since the
  // getters return null in any other state.
  GetData().reset();
  SetState(kReady);
  NotifyLoadFinish();
}

// Makes one texture per result, in order. One picture without a texture fails the whole resource;
// textures made until then stay in textures_ for Fail to drop. A plain picture file has no flags,
// so it counts as neither premultiplied nor combined.
bool ResCsprite::BuildTextures(std::vector<TextureDecoderResult>& results) {
  DropBuilt();
  const bool csprite = resource_type_ == kTypeCsprite;
  const std::uint8_t flags = csprite ? file_.flags() : 0;
  const bool premultiplied = flags & CspriteFile::kFlagPremultiplied;
  const bool combined = flags & CspriteFile::kFlagCombinedEtcAlpha;
  for (TextureDecoderResult& r : results) {
    engine::Texture2D* texture = nullptr;
    if (raw_etc_) {
      texture = rawTexture(r.data, r.dataLength, premultiplied);
      if (texture && r.alphaLength > 0) {
        engine::Texture2D* alpha = rawTexture(r.alphaData, r.alphaLength, false);
        if (!alpha) return false;
        texture->setAlphaTexture(alpha);
      } else if (texture && texture->isEtc1Picture()) {
        texture->setCombinedAlpha(combined);
      }
    } else if (r.success && r.data) {
      // On the decoder road data holds an engine::Image, while on the raw road the same field
      // holds file bytes; raw_etc_ alone tells them apart.
      auto* image = static_cast<engine::Image*>(r.data);
      image->setPremultipliedAlpha(premultiplied);
      texture = engine::Texture2D::createWithImage(image);
      if (texture && image->isCompressed()) {
        if (engine::Image* alpha_image = image->getAlphaImage()) {
          engine::Texture2D* alpha = engine::Texture2D::createWithImage(alpha_image);
          if (alpha) texture->setAlphaTexture(alpha);
        } else {
          texture->setCombinedAlpha(combined);
        }
      }
    }
    if (!texture) return false;
    texture->retain();
    textures_.push_back(texture);
  }
  return !textures_.empty();
}

// The order matters: aliases look up animations registered by the sprites, and slices look up
// both. An alias may name an earlier alias, but one that names a later alias finds nothing and is
// skipped. Aliases share the animation object, so slice data set through one name shows under the
// other.
void ResCsprite::BuildAnimations() {
  for (std::size_t i = 0; i < file_.spriteCount(); ++i) {
    const CspriteFile::Sprite s = file_.sprite(i);
    CreateAnimationByData(s, false);
    if (s.hasMirrored) CreateAnimationByData(s, true);
  }
  for (std::size_t i = 0; i < file_.aliasCount(); ++i) {
    const CspriteFile::Alias a = file_.alias(i);
    if (engine::Animation* existing = Find(keyOf(a.existing))) Register(keyOf(a.alias), existing);
  }
  for (const CspriteFile::Slice& slice : file_.slices()) {
    engine::Animation* animation = Find(keyOf(slice.name));
    if (!animation) {
      engine::log("Csprite [%s]: slice record names no animation [%.*s]", GetName(),
                  static_cast<int>(slice.name.size()), slice.name.data());
      continue;
    }
    // Slice data belongs to a still picture, so animations with no frame or several frames are
    // left alone.
    if (animation->getFrames().size() != 1) continue;
    engine::SpriteFrame* frame = animation->getFrames()[0]->getSpriteFrame();
    if (!frame) continue;
    frame->setSliceStretch(slice.stretch);
    frame->setSliceMode(static_cast<int>(slice.mode));
    for (std::size_t k = 0; k < slice.rectCount; ++k) {
      const CspriteFile::Rect rc = CspriteFile::sliceRect(slice, k);
      frame->addSliceRect(
          engine::Rect(float(rc.x), float(rc.y), float(rc.width), float(rc.height)));
    }
  }
}

void ResCsprite::CreateAnimationByData(const CspriteFile::Sprite& s, bool mirrored) {
  std::vector<engine::AnimationFrame*> frames;
  std::vector<std::uint32_t> delays;
  frames.reserve(s.frameCount);
  // The difference is compared as unsigned, so a longer frame wraps to a huge value: with base
  // 100, delay 90 gives 10 and stays uniform, 89 gives 11 and 101 gives 4294967295, and both of
  // these switch custom on.
  bool custom = false;
  for (std::size_t i = 0; i < s.frameCount; ++i) {
    const CspriteFile::Frame f = CspriteFile::frame(s, i);
    engine::Texture2D* texture = textures_[f.imageIndex];  // checked by parse()
    // u and v are fractions of the texture and are cut down to whole pixels, while width and
    // height are already pixels: u = 0.1 on a texture 256 wide gives 25.6, so x is 25.
    const engine::Rect region(float(int(float(texture->getPixelsWide()) * f.u)),
                              float(int(float(texture->getPixelsHigh()) * f.v)), float(f.width),
                              float(f.height));
    const engine::Size untrimmed = f.hasUntrimmedSize()
                                       ? engine::Size(f.untrimmedWidth, f.untrimmedHeight)
                                       : engine::Size(f.width, f.height);
    engine::SpriteFrame* sf = engine::SpriteFrame::createWithTexture(
        texture, region, f.rotated(), engine::Vec2(f.offsetX, f.offsetY), untrimmed);
    // A skipped frame adds no delay either, so frames[i] and delays[i] keep belonging together.
    if (!sf) continue;
    sf->setMirrored(mirrored);
    frames.push_back(engine::AnimationFrame::create(sf, 1.0f));
    delays.push_back(f.delay);
    // Up to 10 ms shorter than the base keeps uniform timing; longer, or shorter by more,
    // switches per-frame timing on. A base of 0 has no unit to count in.
    if (s.baseDelay != 0 && std::uint32_t(s.baseDelay - f.delay) > 10) custom = true;
  }
  // Delays become multiples of the base: 250 with base 100 gives 2.5 units of 0.1 s. custom is
  // never set for a base of 0, so the division is defined.
  if (custom) {
    for (std::size_t i = 0; i < frames.size(); ++i)
      frames[i]->setDelayUnits(float(delays[i]) / float(s.baseDelay));
  }
  engine::Animation* animation = engine::Animation::create(frames, float(s.baseDelay) / 1000.0f, 2);
  animation->setLoopType(s.loopType);
  animation->setRestoreOriginalFrame(false);
  animation->setCustomTime(custom);
  Register(keyOf(mirrored ? s.mirroredName : s.name), animation);
  // There is one sort point for the whole resource; each call overwrites it, so the last sprite of
  // the file decides.
  sort_point_ = engine::Vec2(float(s.sortX), float(s.sortY));
}

void ResCsprite::BuildSinglePicture() {
  // front() is valid because BuildTextures fails when there are no textures. The picture becomes a
  // looping animation of one frame, found under the name "main".
  engine::SpriteFrame* sf = engine::SpriteFrame::createWithTexture(textures_.front());
  if (!sf) return;
  engine::Animation* animation =
      engine::Animation::create({engine::AnimationFrame::create(sf, 1.0f)}, 1.0f, 2);
  animation->setLoopType(engine::Animation::kLoopForever);
  animation->setRestoreOriginalFrame(false);
  Register(update::hashString("main", 0), animation);
}

}  // namespace csprite
