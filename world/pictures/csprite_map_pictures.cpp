/*
 * Turns picture requests into loads of the csprite registry. requestPicture() makes a Request that
 * listens for the answer and files it in requests_ under the registry's own id; setResource()
 * passes the answer on, but the entry stays until cancelPicture() erases it, and the Request's
 * destructor does the cleanup. Animation and particle nodes are made directly and leave no entry
 * in requests_.
 */
#include "world/pictures/csprite_map_pictures.h"

#include "csprite/res_csprite.h"
#include "csprite/res_csprite_manager.h"
#include "csprite/res_sprite_animate.h"
#include "engine/base/director.h"
#include "engine/scene/sprite.h"
#include "resource/resource_protocol.h"

namespace world {

namespace {

MapPictures* g_default = nullptr;

// The local static is built on the first call, so a maker can be set even while other static
// objects are still being constructed.
CspriteMapPictures::ParticleEffectMaker& particleEffectMaker() {
  static CspriteMapPictures::ParticleEffectMaker maker;
  return maker;
}

}  // namespace

MapPictures* MapPictures::getDefault() {
  static CspriteMapPictures registry_pictures;
  return g_default ? g_default : &registry_pictures;
}

void MapPictures::setDefault(MapPictures* pictures) { g_default = pictures; }

// One picture on its way: the registry's listener for it.
class CspriteMapPictures::Request : public resource::ResourceProtocol {
 public:
  explicit Request(Ready ready) : ready_(std::move(ready)) {}
  ~Request() override {
    if (!res_ || !csprite::ResCspriteManager::hasInstance()) return;
    // While unanswered, the registry still has this object as its listener and must drop it before
    // the object goes. After an answer only the reference is left to give back.
    if (waiting_) csprite::sharedResCspriteManger()->CancelAsyncLoad(res_, id_);
    // A release queues the resource by the director's clock; once the director has gone
    // (a map a script let go of late) the registry frees what is left on its own.
    if (engine::Director::hasInstance()) res_->release();
  }
  void start(const std::string& name, int priority, bool release_at_once, unsigned* id) {
    resource::ResObj* res = nullptr;
    id_ = csprite::sharedResCspriteManger()->AsyncLoad(
        name.c_str(), resource::ResObj::Listner{this, nullptr}, &res, std::uint8_t(priority),
        0xFFFFFFFFu, false);
    *id = id_;
    res_ = res;
    if (!res_) return;
    // Balanced by the release in the destructor, which skips it when res_ is null.
    res_->retain();
    if (release_at_once) res_->SetReleaseMode(resource::ResObj::kReleaseSoon);
  }
  void setResource(resource::ResObj* res, void*) override {
    // Cleared before the callback runs, so that a cancel from inside it does not cancel a load
    // that has already answered.
    waiting_ = false;
    auto* csprite = static_cast<csprite::ResCsprite*>(res);
    // Moved to a local because the callback may cancel this very request, which destroys the
    // object; no member is touched after the call.
    Ready ready = std::move(ready_);  // answered once; the resource stays until cancelled
    if (csprite && csprite->GetState() == csprite::ResCsprite::kReady &&
        csprite->GetFirstTexture2D()) {
      Picture picture;
      picture.texture = csprite->GetFirstTexture2D();
      picture.sort_point = csprite->GetSortPoint();
      ready(&picture);
    } else {
      ready(nullptr);
    }
  }

 private:
  Ready ready_;
  resource::ResObj* res_ = nullptr;
  unsigned id_ = 0;
  bool waiting_ = true;
};

CspriteMapPictures::CspriteMapPictures() = default;
CspriteMapPictures::~CspriteMapPictures() = default;

unsigned CspriteMapPictures::requestPicture(const std::string& name, int priority,
                                            bool release_at_once, Ready ready) {
  if (name.empty()) return 0;
  auto request = std::make_unique<Request>(std::move(ready));
  unsigned id = 0;
  Request* r = request.get();
  r->start(name, priority, release_at_once, &id);
  // The request was not filed, so it is destroyed on return with its callback uncalled.
  if (id == 0) return 0;
  // The registry answers from its update, never from inside the request.
  requests_[id] = std::move(request);
  return id;
}

// An id that is not in the map, 0 included, erases nothing.
void CspriteMapPictures::cancelPicture(unsigned request) { requests_.erase(request); }

engine::Node* CspriteMapPictures::createAnimation(const std::string& resource) {
  engine::Sprite* sprite = engine::Sprite::create();
  sprite->runAction(csprite::ResSpriteAnimate::create(resource.c_str(), "*"));
  return sprite;
}

void CspriteMapPictures::setParticleEffectMaker(ParticleEffectMaker maker) {
  particleEffectMaker() = std::move(maker);
}

engine::Node* CspriteMapPictures::createParticleEffect(const std::string& resource) {
  const ParticleEffectMaker& maker = particleEffectMaker();
  // Calling an empty std::function throws, so the maker is tested first.
  return maker && !resource.empty() ? maker(resource) : nullptr;
}

}  // namespace world
