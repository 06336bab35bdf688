/*
 * Holds a map's drawable objects, logical objects and zones in one sweep-and-prune structure and
 * acts on what overlaps its two viewers, the camera and the main role. Each update moves the
 * camera box and commits with DumpPairs; the listener passes every changed pair to onPair, which
 * draws or clears a map object or tells the callbacks about a logical one. Box changes therefore
 * have no visible effect until a commit. User id 0 marks a viewer, and other ids carry a kind bit
 * plus an index into slots_ or objects_. Zone and path queries work apart from this, on the cell
 * grid in path_.
 */
#include "world/map/map_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/log.h"
#include "engine/base/scheduler.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/sprite.h"
#include "resource/res_service.h"
#include "world/map/i_terrian_object_aoi_call_back.h"
#include "world/pictures/map_pictures.h"
#include "world/scene/game_scene.h"
#include "world/terrain/i_terrian_load_call_back.h"
#include "world/terrain/terrain.h"
#include "world/terrain/terrain_res_loader.h"

namespace world {

namespace {

// Groups and masks mirror each other: the camera's mask 8 is the objects' group, and the objects'
// mask 4 is the camera's group. The role and the zones are matched in the same way through 16 and
// 32, so the camera has no bit in common with zones, nor the role with objects.
constexpr std::uint16_t kCameraGroup = 4, kCameraMask = 8;
constexpr std::uint16_t kRoleGroup = 16, kRoleMask = 32;
constexpr std::uint16_t kObjectGroup = 8, kObjectMask = 4;
constexpr std::uint16_t kZoneGroup = 32, kZoneMask = 16;
// Also keeps the id of logical object 0 from being 0, which onPair takes for a viewer.
constexpr std::uint32_t kObjectBit = 0x40000000u;
constexpr int kStillPicturePriority = 8;
constexpr int kMaxWalkSteps = 30;

// Truncates towards zero: 3.9 gives 3 and -0.5 gives 0.
int cellOf(float v) { return int(v); }

}  // namespace

// The map's area-of-interest listener: it stores no user data and hands each pair to the map.
class MapInstance::Listener : public SweepAndPrune::SAPCommonListner {
 public:
  explicit Listener(MapInstance* map) : map_(map) {}
  void* OnPairCreate(std::uint32_t user0, std::uint32_t user1) override {
    map_->onPair(user0, user1, true);
    return nullptr;
  }
  void OnPairDelete(std::uint32_t user0, std::uint32_t user1, void*) override {
    map_->onPair(user0, user1, false);
  }

 private:
  MapInstance* map_;
};

// The map is returned autoreleased, so a caller that keeps it must retain it. The scene is set
// before the scheduler so that the first update already finds it.
MapInstance* MapInstance::create(GameScene* scene, engine::Scheduler* scheduler) {
  auto* map = new MapInstance;
  map->autorelease();
  map->Init(scene);
  map->setScheduler(scheduler);
  return map;
}

// Both viewers are added with id 0 and an empty box, and they stay in the structure when
// ClearAllTile removes everything else. The listener is set first so that no commit can run
// without it.
MapInstance::MapInstance()
    : pictures_(MapPictures::getDefault()), listener_(std::make_unique<Listener>(this)) {
  tiles_.reserve(64);
  objects_.reserve(64);
  sap_.SetCommonListner(listener_.get());
  camera_viewer_ = sap_.AddObject(0, AABB(), kCameraGroup, kCameraMask);
  main_role_viewer_ = sap_.AddObject(0, AABB(), kRoleGroup, kRoleMask);
}

// Updates are stopped first so that none can run on a half-cleared map. ClearAllTile then commits
// the last leave events and detaches the nodes, which is why the scene is released after it.
MapInstance::~MapInstance() {
  unscheduleAllSelectors();
  ClearAllTile();
  freeCallbacks();
  if (scene_) scene_->release();
}

// Keeps one reference to the scene. The new scene is retained before the old one is released, and
// setting the same scene again changes no counts. Null drops the scene and returns false.
bool MapInstance::Init(GameScene* scene) {
  if (scene == scene_) return scene != nullptr;
  if (scene) scene->retain();
  if (scene_) scene_->release();
  scene_ = scene;
  return scene != nullptr;
}

void MapInstance::setScheduler(engine::Scheduler* scheduler) {
  // The scheduler is not retained and may have been destroyed, so isAlive is asked before the
  // pointer is used.
  if (scheduler_ && engine::Scheduler::isAlive(scheduler_)) scheduler_->unscheduleUpdate(this);
  scheduler_ = scheduler;
  if (scheduler_) scheduler_->scheduleUpdate(this, 0, false, [this](float dt) { update(dt); });
}

void MapInstance::unscheduleAllSelectors() {
  if (scheduler_ && engine::Scheduler::isAlive(scheduler_))
    scheduler_->unscheduleAllForTarget(this);
  scheduler_ = nullptr;
}

// Null selects the default, so the drawing methods use pictures_ without testing it.
void MapInstance::setPictures(MapPictures* pictures) {
  pictures_ = pictures ? pictures : MapPictures::getDefault();
}

// ---- loading ----

void MapInstance::asyncLoadTerrainFile(const std::string& path, ITerrianLoadCallBack* listener) {
  // This also frees the area-of-interest callbacks, so they have to be registered after the load
  // is started.
  ClearAllTile();
  // Without a resource service the loader is given null instead of getInstance being called.
  resource::ResService* service =
      resource::ResService::HasInstance() ? resource::ResService::getInstance() : nullptr;
  if (loader_ && loader_->getService() != service) {
    // Not deleted: it may be the one delivering right now (a load started from a finish).
    loader_->Stop();
    retired_loaders_.push_back(std::move(loader_));
  }
  // A loader is tied to the service it was built with; it is reused for further loads while that
  // service stays the same.
  if (!loader_) loader_ = std::make_unique<TerrainResLoader>(this, service);
  loader_->asyncLoad(path, listener);
}

void MapInstance::CancelAsyncLoad() {
  if (loader_) loader_->CancelAsyncLoad();
}

void MapInstance::ClearAllTile() {
  if (ground_) {
    // Drops the reference taken in LoadTerrainData; the next load creates a new ground.
    ground_->unload();
    ground_->removeFromParent();
    ground_->release();
    ground_ = nullptr;
  }
  for (auto& tile : tiles_) sap_.RemoveObject(tile->handle);
  for (const auto& entry : registered_) sap_.RemoveObject(entry.first);
  sap_.DumpPairs();  // leave events reach the scripts while the objects are still registered
  // Must follow the commit: tellCallbacks ignores an object that is no longer in registered_, so
  // clearing it earlier would lose the final leave events.
  registered_.clear();
  // The commit has cleared what was in view; this also catches objects drawn by a direct call
  // without any overlap. It must come before slots_ is emptied, because ClearRenderTile finds the
  // record there.
  for (auto& tile : tiles_) ClearRenderTile(tile->slot);
  tiles_.clear();
  slots_.clear();
  free_slots_.clear();
  objects_.clear();
  pick_info_.clear();
  path_.clear();
  // Comes after the commit so that the callbacks still receive its leave events.
  freeCallbacks();
  // The loader stays (it may be delivering right now); it is stopped, not deleted.
  if (loader_) loader_->Stop();
}

void MapInstance::freeCallbacks() {
  // A callback is running, so freeing now could destroy the object whose method is on the stack.
  // The callbacks are set aside, and tellCallbacks frees them once its outermost call is done.
  // Emptying callbacks_ also ends the loop there.
  if (dispatching_) {
    doomed_callbacks_.insert(doomed_callbacks_.end(), callbacks_.begin(), callbacks_.end());
    callbacks_.clear();
    return;
  }
  // Free() is called from a local list, so a Free() that registers a callback or clears the map
  // again does not disturb this loop.
  std::vector<ITerrianObjectAOICallBack*> all;
  all.swap(callbacks_);
  all.insert(all.end(), doomed_callbacks_.begin(), doomed_callbacks_.end());
  doomed_callbacks_.clear();
  for (ITerrianObjectAOICallBack* c : all) c->Free();
}

// ---- scene information ----

void MapInstance::SetSceneInfo(int width, int height, int tile_size) {
  scene_width_ = width;
  scene_height_ = height;
  tile_size_ = tile_size;
}

void MapInstance::SetMiniMapInfo(int width, int height, const std::string& name) {
  mini_map_width_ = width;
  mini_map_height_ = height;
  mini_map_name_ = name;
}

void MapInstance::SetBackGroundInfo(const BackGroundInfo& info) { background_name_ = info.name; }

void MapInstance::LoadTerrainData(const SGlobalTerrainData& ground, const SGridInfo* grids,
                                  std::size_t count) {
  // The ground is created once and set up again by later loads until ClearAllTile drops it. The
  // reference taken here is the map's own, so the ground also survives when there is no scene to
  // hold it.
  if (!ground_) {
    ground_ = Terrain::create(pictures_);
    ground_->retain();
    if (scene_) scene_->addToRenderGroup(ground_, GameScene::kGroundGroup);
    ground_->setLoadExtent(kLoadExtent);
  }
  ground_->setup(ground, grids, count);
}

// ---- map objects ----

TerrianSegInfo* MapInstance::CreateTile(int type, const std::string& name,
                                        const std::string& resource) {
  std::uint32_t slot;
  // The free slot is only looked at here and popped once AddObject has succeeded, so a failure
  // leaves the slot lists unchanged.
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
  } else {
    slot = std::uint32_t(slots_.size());
    // The slot has to fit in the index bits of the user id, or it would run into the kind bit.
    if (slot > kIndexMask) return nullptr;
  }
  // The object starts with an empty box; SetTileBox or UpdateObject has to give it a real one.
  const std::uint32_t handle =
      sap_.AddObject(slot | kMapObjectBit, AABB(), kObjectGroup, kObjectMask);
  if (handle == SweepAndPrune::ArraySAP::kInvalidHandle) return nullptr;  // logged by the structure
  if (!free_slots_.empty())
    free_slots_.pop_back();
  else
    slots_.push_back(nullptr);
  auto record = std::make_unique<TerrianSegInfo>();
  record->type = type;
  // c_str() cuts the name at its first zero byte, and findTile compares it the same way. Names are
  // not checked for duplicates.
  record->name = name.c_str();
  record->resource = resource.c_str();
  record->handle = handle;
  record->slot = slot;
  // slots_ borrows the record that tiles_ owns, so both must be updated together, as removeTileAt
  // does.
  slots_[slot] = record.get();
  tiles_.push_back(std::move(record));
  return tiles_.back().get();
}

// A linear search; when several objects share a name, the one created first is found.
TerrianSegInfo* MapInstance::findTile(const std::string& name) const {
  for (const auto& tile : tiles_)
    if (std::strcmp(tile->name.c_str(), name.c_str()) == 0) return tile.get();
  return nullptr;
}

// Null for a slot that is out of range or free, so an event for a deleted object is harmless.
TerrianSegInfo* MapInstance::getTileBySlot(std::uint32_t slot) const {
  return slot < slots_.size() ? slots_[slot] : nullptr;
}

// Erasing shifts the positions in tiles_ but not the slots, which is why user ids carry the slot.
// The slot goes to the back of the free list and is the next one reused.
void MapInstance::removeTileAt(std::size_t index) {
  TerrianSegInfo* tile = tiles_[index].get();
  slots_[tile->slot] = nullptr;
  free_slots_.push_back(tile->slot);
  tiles_.erase(tiles_.begin() + std::ptrdiff_t(index));
}

bool MapInstance::DelTile(const std::string& name) {
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return false;
  sap_.RemoveObject(tile->handle);
  // The commit must happen while the record exists, because its slot may be reused by the next
  // CreateTile. It covers all pending changes, so callbacks for other objects can run here too.
  sap_.DumpPairs();  // its leave event clears its node
  ClearRenderTile(tile->slot);
  for (std::size_t i = 0; i < tiles_.size(); ++i)
    if (tiles_[i].get() == tile) {
      removeTileAt(i);
      break;
    }
  return true;
}

// The new box counts for overlaps from the next commit on; the object's position is not derived
// from it.
bool MapInstance::SetTileBox(const std::string& name, const AABB& box) {
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return false;
  tile->box = box;
  UpdateObject(tile);
  return true;
}

bool MapInstance::GetTileBox(const std::string& name, engine::Rect& rect) const {
  TerrianSegInfo* tile = findTile(name);
  if (!tile || !tile->node) return false;
  // Other types leave rect as the caller passed it, even though the result is true.
  if (tile->type == kTerrianAnimation || tile->type == kTerrianParticle)
    rect = tile->node->getBoundingBox();
  return true;
}

void MapInstance::UpdateObject(TerrianSegInfo* object) {
  if (object) sap_.UpdateObject(object->handle, object->box);
}

void MapInstance::applyRotation(engine::Node* node, const TerrianSegInfo& object) const {
  // The angle in radians goes to the rotation setter as it is: the maps were laid out with
  // objects shown this way.
  const engine::Quaternion& q = object.orientation;
  // Twice atan2(z, w) is the angle of a turn about the z axis: z = w = 0.7071 gives 1.5708, and z
  // = 0, w = 1 gives 0. The x and y parts are ignored.
  node->setRotation(2.0f * std::atan2(q.z, q.w));
}

void MapInstance::applyPickInfo(engine::Node* node, const TerrianSegInfo& object) const {
  if (!editor_mode_) return;
  auto it = pick_info_.find(object.name.c_str());
  if (it == pick_info_.end()) return;
  node->setPickInfo(it->second.pick_id);
  node->setPickType(std::uint32_t(it->second.extra));
}

// Run by onPair when the object enters the camera's area, and callable from scripts with a slot
// number. It does nothing for an unused slot.
void MapInstance::RenderTile(std::uint32_t slot) {
  TerrianSegInfo* tile = getTileBySlot(slot);
  if (!tile) return;
  // Set before there is a node, since a picture may arrive later; code that moves the node
  // therefore tests both rendered and node.
  tile->rendered = true;
  switch (tile->type) {
    case kTerrianAnimation: {
      engine::Node* node = pictures_->createAnimation(tile->resource.c_str());
      if (!node || !scene_) return;
      scene_->addToRenderGroup(node, tile->out_layer);
      RenderObject(node, tile);
      if (!editor_mode_) node->setDepthMode(2);
      return;
    }
    case kTerrianPicture: {
      // The request id stays set after delivery until ClearRenderTile, so drawing the object again
      // while it is in view does not start a second request.
      if (tile->picture_request) return;
      tile->picture_request = pictures_->requestPicture(
          tile->resource.c_str(), kStillPicturePriority, false,
          [this, tile](const MapPictures::Picture* picture) {
            // Cancelled when the object leaves or goes, so the record is alive here; the
            // request keeps the picture until then.
            if (picture && picture->texture)
              RenderListnerCSprite(picture->texture, picture->sort_point, tile);
          });
      return;
    }
    case kTerrianParticle: {
      engine::Node* node = pictures_->createParticleEffect(tile->resource.c_str());
      if (!node || !scene_) return;
      // Effects go to the effect group here, whatever out_layer the object has.
      scene_->addToRenderGroup(node, GameScene::kEffectGroup);
      RenderObject(node, tile);
      if (!editor_mode_) node->setDepthMode(2);
      return;
    }
    case kTerrianNone:
    case kTerrianNothing:
      return;
    default:
      engine::log("Terrian Format Error!");
      return;
  }
}

void MapInstance::RenderObject(engine::Node* node, TerrianSegInfo* object) {
  if (!node || !object) return;
  // A new node is retained before the old one is released. Passing the current node again changes
  // no counts and just refreshes its transform and pick info.
  if (object->node != node) {
    node->retain();
    if (object->node) object->node->release();
    object->node = node;
  }
  node->setPosition(object->position);
  node->setScaleX(object->scale.x);
  node->setScaleY(object->scale.y);
  applyRotation(node, *object);
  applyPickInfo(node, *object);
}

void MapInstance::RenderListnerCSprite(engine::Texture2D* texture, const engine::Vec2& sort_point,
                                       TerrianSegInfo* object) {
  if (!object || object->type != kTerrianPicture || !texture) return;
  RenderCSprite(engine::Sprite::createWithTexture(texture), object, sort_point);
}

std::uint8_t MapInstance::opacityOfStillPictures() const {
  // 127.5 as set at start gives 127; values set by scripts (0 ... 1) are fractions of 255.
  const float v = alpha_sprite_value_ > 1.0f ? alpha_sprite_value_ : alpha_sprite_value_ * 255.0f;
  // Clamped before the conversion, because casting a float outside 0 to 255 to this type is
  // undefined. A script's 0.5 and the initial 127.5 both end as 127, while exactly 1.0 counts as a
  // fraction and gives 255.
  return std::uint8_t(std::min(255.0f, std::max(0.0f, v)));
}

// The clamp keeps a script's value from being read as a direct opacity. Sprites already drawn keep
// theirs; the value is used when a picture is next drawn.
void MapInstance::SetAlphaSpriteValue(float value) {
  alpha_sprite_value_ = std::min(1.0f, std::max(0.0f, value));
}

void MapInstance::RenderCSprite(engine::Sprite* sprite, TerrianSegInfo* object,
                                const engine::Vec2& s) {
  if (!sprite || !object || !scene_) return;
  scene_->addToRenderGroup(sprite, object->out_layer);
  // Retained before the old node is released, so passing the sprite the object already has does
  // not destroy it.
  sprite->retain();
  if (object->node) object->node->release();
  object->node = sprite;
  int w = int(object->box.max.x - object->box.min.x);
  int h = int(object->box.max.y - object->box.min.y);
  // A box without area would give no anchor; the picture's own size stands in.
  if (w <= 0 || h <= 0) {
    const engine::Size size = sprite->getContentSize();
    w = std::max(1, int(size.width));
    h = std::max(1, int(size.height));
  }
  // The sort point s becomes the anchor, and the position makes up for it. With w = 100, h = 80
  // and s = (40, 30) the anchor is (0.6, 0.625) and the sprite sits at position + (10, 10). An
  // unscaled sprite of the box's size then has its left edge at position.x - 50, whatever s is.
  sprite->setAnchorPoint(engine::Vec2((float(w) - s.x) / float(w), (float(h) - s.y) / float(h)));
  sprite->setPosition(float(w) - s.x + object->position.x - float(w / 2),
                      float(h) - s.y + object->position.y - float(h / 2));
  sprite->setScaleX(object->scale.x);
  sprite->setScaleY(object->scale.y);
  sprite->setOpacity(opacityOfStillPictures());
  applyRotation(sprite, *object);
  applyPickInfo(sprite, *object);
  if (!editor_mode_) sprite->setDepthMode(2);
}

void MapInstance::ClearRenderTile(std::uint32_t slot) {
  TerrianSegInfo* tile = getTileBySlot(slot);
  if (!tile) return;
  tile->rendered = false;
  // The request is cancelled before anything else because its callback holds a raw pointer to this
  // record. Clearing twice is harmless, as both the request and the node are reset.
  if (tile->picture_request) {
    pictures_->cancelPicture(tile->picture_request);
    tile->picture_request = 0;
  }
  if (tile->node) {
    tile->node->removeFromParent();
    tile->node->release();
    tile->node = nullptr;
  }
}

// Moves the node but not the box, and overlaps depend on the box, so a moved object needs
// SetTileBox as well.
bool MapInstance::SetTilePosition(const std::string& name, const engine::Vec2& position) {
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return false;
  tile->position = position;
  if (tile->rendered && tile->node) tile->node->setPosition(position);
  return true;
}

bool MapInstance::SetTileScale(const std::string& name, const engine::Vec2& scale) {
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return false;
  tile->scale = scale;
  if (tile->rendered && tile->node) {
    tile->node->setScaleX(scale.x);
    tile->node->setScaleY(scale.y);
  }
  return true;
}

bool MapInstance::SetTileOrient(const std::string& name, const engine::Quaternion& orient) {
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return false;
  tile->orientation = orient;
  // Effects take the quaternion once the particle system lands; other nodes their angle.
  if (tile->rendered && tile->node) applyRotation(tile->node, *tile);
  return true;
}

bool MapInstance::SetTileOutLayer(const std::string& name, int layer) {
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return false;
  if (tile->out_layer == layer) return true;
  tile->out_layer = layer;
  if (tile->rendered && tile->node && scene_) {
    engine::Node* node = tile->node;
    // Detached without cleanup because the node is about to join another group.
    node->removeFromParentAndCleanup(false);  // the record's reference keeps it
    scene_->addToRenderGroup(node, layer);
  }
  return true;
}

bool MapInstance::SetTileShowLevel(const std::string& name, int level) {
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return false;
  tile->show_level = level;
  return true;
}

// Stored by name, so it can be set before the object exists. A node receives it when it is drawn,
// not here.
bool MapInstance::SetTilePickInfo(const std::string& name, int pick_id, int extra) {
  if (!editor_mode_) return false;
  auto it = pick_info_.find(name);
  // insert keeps an existing entry, so the old one has to be erased for the new values to take
  // hold.
  if (it != pick_info_.end()) pick_info_.erase(it);
  pick_info_.insert({name, PickInfo{pick_id, extra}});
  return true;
}

// ---- area of interest ----

void MapInstance::SetCameraBox(const AABB& box) {
  if (ground_) ground_->setCameraBox(box);
  const float e = ground_ ? ground_->getLoadExtent() : kLoadExtent;
  // The viewer is larger than the screen by the load extent on each side, so objects are drawn
  // before they scroll into view. An extent of 100 turns 0 to 800 into -100 to 900. The ground is
  // given the box without this margin.
  camera_viewer_box_ = AABB(engine::Vec3(box.min.x - e, box.min.y - e, box.min.z),
                            engine::Vec3(box.max.x + e, box.max.y + e, box.max.z));
  sap_.UpdateObject(camera_viewer_, camera_viewer_box_);
}

void MapInstance::SetMainRolePos(float x, float y) {
  const int hw = logic_tile_width_ / 2, hh = logic_tile_height_ / 2;
  // The role covers a tile's width around x and half a tile's height from y upwards: with 64 by 32
  // tiles, (100, 50) gives 68 to 132 by 50 to 66.
  sap_.UpdateObject(main_role_viewer_, AABB(engine::Vec3(x - float(hw), y, 0),
                                            engine::Vec3(x + float(hw), y + float(hh), 0)));
}

std::uint32_t MapInstance::addLogicalObject(int kind, std::int32_t first, std::int32_t second,
                                            const engine::Vec2& centre,
                                            const engine::Vec2& half_size) {
  // Indices grow and are not reused before ClearAllTile, because ids in the structure refer to
  // them. DelObjectInfo leaves the record in place for the same reason.
  const std::uint32_t index = std::uint32_t(objects_.size());
  if (index > kIndexMask) return SweepAndPrune::ArraySAP::kInvalidHandle;
  SceneObjectInfo info;
  info.kind = kind;
  info.first = first;
  info.second = second;
  info.centre = centre;
  info.half_size = half_size;
  info.box = AABB(engine::Vec3(centre.x - half_size.x, centre.y - half_size.y, 0),
                  engine::Vec3(centre.x + half_size.x, centre.y + half_size.y, 0));
  const bool object = kind == kSAPObject;
  // Logical object 3 gets the id 0x40000003; a zone gets a bit chosen by its kind instead.
  const std::uint32_t id = index | (object ? kObjectBit : (1u << (31 - kind)));
  info.handle = sap_.AddObject(id, info.box, object ? kObjectGroup : kZoneGroup,
                               object ? kObjectMask : kZoneMask);
  if (info.handle == SweepAndPrune::ArraySAP::kInvalidHandle) return info.handle;
  // Stored after AddObject has succeeded, so a failure uses up no index.
  objects_.push_back(info);
  auto it = registered_.find(info.handle);
  // A handle can come back after a deletion; the old entry must go because insert would not
  // replace it.
  if (it != registered_.end()) registered_.erase(it);
  registered_.insert({info.handle, index});
  return info.handle;
}

std::uint32_t MapInstance::CreateObjectInfo(std::int32_t first, std::int32_t second,
                                            const engine::Vec2& centre,
                                            const engine::Vec2& half_size) {
  return addLogicalObject(kSAPObject, first, second, centre, half_size);
}

std::uint32_t MapInstance::CreateZoneInfo(std::int32_t first, std::int32_t second,
                                          const engine::Vec2& centre,
                                          const engine::Vec2& half_size) {
  return addLogicalObject(kSAPZone, first, second, centre, half_size);
}

void MapInstance::DelObjectInfo(std::uint32_t handle) {
  auto it = registered_.find(handle);
  if (it == registered_.end()) return;
  sap_.RemoveObject(handle);
  // The entry goes before the next commit, so tellCallbacks drops the leave event and the
  // callbacks are not told about this deletion. An object that is still registered when
  // ClearAllTile runs does get its event.
  registered_.erase(it);
}

// Reflects the last commit, not boxes changed since then; a deleted handle gives false.
bool MapInstance::IsObjectActive(std::uint32_t handle) const {
  auto it = registered_.find(handle);
  return it != registered_.end() && objects_[it->second].active;
}

void MapInstance::SceneObjectEnterAOI(std::uint32_t index) { tellCallbacks(index, true); }

void MapInstance::SceneObjectLeaveAOI(std::uint32_t index) { tellCallbacks(index, false); }

void MapInstance::tellCallbacks(std::uint32_t index, bool enter) {
  if (index >= objects_.size()) return;
  auto it = registered_.find(objects_[index].handle);
  // Skips an object that was deleted, and one whose handle now belongs to a newer object.
  if (it == registered_.end() || it->second != index) return;
  // Set before the calls, so IsObjectActive already gives the new state inside a callback.
  objects_[index].active = enter;
  const SceneObjectInfo info = objects_[index];  // a callback may add objects
  ++dispatching_;
  // Indexed, with the size read each time, because a callback may register another, which can move
  // the array, or clear the list. One added during the loop receives this event too.
  for (std::size_t i = 0; i < callbacks_.size(); ++i) {
    ITerrianObjectAOICallBack* c = callbacks_[i];
    if (info.kind == kSAPObject) {
      if (enter)
        c->ObjectEnterAOI(info.first, info.second);
      else
        c->ObjectLeaveAOI(info.first, info.second);
    } else if (enter) {
      c->MainRoleEnterZone(info.first, info.second);
    } else {
      c->MainRoleLeaveZone(info.first, info.second);
    }
  }
  // Events can nest when a callback causes another commit; just the outermost call frees the
  // callbacks set aside.
  if (--dispatching_ == 0 && !doomed_callbacks_.empty()) freeCallbacks();
}

// The map takes the callback over and ends it with Free(), so the caller must not delete it.
void MapInstance::setObjectAOICallback(ITerrianObjectAOICallBack* callback) {
  if (callback) callbacks_.push_back(callback);
}

void MapInstance::onPair(std::uint32_t user0, std::uint32_t user1, bool created) {
  // Exactly one side must be a viewer; pairs of two viewers or of two objects are dropped.
  if ((user0 == 0) == (user1 == 0)) return;
  const std::uint32_t x = user0 == 0 ? user1 : user0;
  const std::uint32_t index = x & kIndexMask;
  if (x & kMapObjectBit) {
    if (created)
      RenderTile(index);
    else
      ClearRenderTile(index);
  } else if (created) {
    SceneObjectEnterAOI(index);
  } else {
    SceneObjectLeaveAOI(index);
  }
}

void MapInstance::UpdateTerrianNode() { sap_.DumpPairs(); }

void MapInstance::update(float) {
  // Without a scene the last box given to SetCameraBox stays in force, and pending changes are
  // still committed.
  if (scene_) {
    const engine::Rect& r = scene_->GetVisibleWorldRect();
    SetCameraBox(AABB(engine::Vec3(r.origin.x, r.origin.y, -0.5f),
                      engine::Vec3(r.origin.x + r.size.width, r.origin.y + r.size.height, 0.5f)));
  }
  UpdateTerrianNode();
}

// ---- zone and paths ----

bool MapInstance::CreateZoneInfo(const std::uint8_t* bytes, std::size_t length, int columns,
                                 int rows) {
  return path_.init(bytes, length, columns, rows);
}

int MapInstance::GetZoneInfo(float x, float y) const {
  // With zones switched off each point reads as 1, so nothing is blocked, in a safe area or in
  // shadow. Outside the grid the value is 0, the same as a blocked cell.
  if (!use_zone_info_) return 1;
  const int cx = cellOf(x), cy = cellOf(y);
  if (path_.invalid(cx, cy)) return 0;
  return path_.getZone(cx, cy);
}

bool MapInstance::IsSafeArea(float x, float y) const {
  const int z = GetZoneInfo(x, y);
  // Value 6 is both safe and shadowed, so it appears in both tests.
  return z == 5 || z == 6;
}

bool MapInstance::IsShadowArea(float x, float y) const {
  const int z = GetZoneInfo(x, y);
  return z == 2 || z == 6;
}

// Reads the grid even when zones are switched off, unlike GetZoneInfo; FixWalkPoint,
// FindWalkDirPoint and IsStraightLine test the switch first.
bool MapInstance::walkable(int x, int y) const {
  return !path_.invalid(x, y) && path_.getZone(x, y) != 0;
}

const std::vector<engine::Vec2>& MapInstance::findWay(const engine::Vec2& from,
                                                      const engine::Vec2& to, int) {
  way_.clear();
  const AStar::Point start{cellOf(from.x), cellOf(from.y)};
  const AStar::Point end{cellOf(to.x), cellOf(to.y)};
  // A direct way keeps the exact points, target first, which is the order the script binding
  // reverses. A searched way holds whole cell coordinates instead, and stays empty when no path is
  // found.
  if (!use_zone_info_ || start == end) {
    way_.push_back(to);
    way_.push_back(from);
    return way_;
  }
  if (path_.findWay(start, end)) {
    way_cells_.clear();
    path_.generateInflexPoint(way_cells_);
    for (const AStar::Point& p : way_cells_) way_.push_back(engine::Vec2(float(p.x), float(p.y)));
  }
  return way_;
}

engine::Vec2 MapInstance::FixWalkPoint(const engine::Vec2& from, const engine::Vec2& to) const {
  const int fx = cellOf(from.x), fy = cellOf(from.y), tx = cellOf(to.x), ty = cellOf(to.y);
  if (!use_zone_info_ || path_.invalid(fx, fy) || path_.invalid(tx, ty)) return from;
  if (walkable(tx, ty)) return to;
  // One step per cell along the longer axis. From (0, 0) to a blocked (4, 2), n is 4 and the step
  // (1, 0.5); if cell (3, 1) is blocked, the walk ends at (2, 1). When both points share a blocked
  // cell, n is 0, the loop is skipped and that cell is returned.
  const int n = std::max(std::abs(tx - fx), std::abs(ty - fy));
  const float sx = float(tx - fx) / float(n), sy = float(ty - fy) / float(n);
  engine::Vec2 cur{float(fx), float(fy)};
  for (int i = 1; i <= n; ++i) {
    const engine::Vec2 next(cur.x + sx, cur.y + sy);
    if (!walkable(cellOf(next.x), cellOf(next.y))) return cur;
    cur = next;
  }
  return cur;
}

engine::Vec2 MapInstance::FindWalkDirPoint(const engine::Vec2& from,
                                           const engine::Vec2& direction) const {
  const int fx = cellOf(from.x), fy = cellOf(from.y);
  const float m = std::max(std::fabs(direction.x), std::fabs(direction.y));
  if (!use_zone_info_ || path_.invalid(fx, fy) || m == 0.0f) return from;
  // Scaled so that the larger part is 1: (3, -6) becomes (0.5, -1). No step can then jump over a
  // cell on the main axis, and the walk covers at most kMaxWalkSteps of them.
  const float sx = direction.x / m, sy = direction.y / m;
  engine::Vec2 cur{float(fx), float(fy)};
  for (int i = 0; i < kMaxWalkSteps; ++i) {
    const engine::Vec2 next(cur.x + sx, cur.y + sy);
    const int cx = cellOf(next.x), cy = cellOf(next.y);
    if (!walkable(cx, cy)) return cur;
    cur = next;
  }
  return cur;
}

bool MapInstance::lineDDA(float x0, float y0, float x1, float y1) const {
  const float n = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
  // Less than one cell of distance counts as clear. The starting cell is not tested, and a
  // fraction is cut off: a length of 3.5 is tested in 3 steps.
  const int steps = int(n);
  if (steps <= 0) return true;
  const float sx = (x1 - x0) / n, sy = (y1 - y0) / n;
  float x = x0, y = y0;
  for (int i = 0; i < steps; ++i) {
    x += sx;
    y += sy;
    if (!walkable(cellOf(x), cellOf(y))) return false;
  }
  return true;
}

bool MapInstance::IsStraightLine(const engine::Vec2& a, const engine::Vec2& b) const {
  if (!use_zone_info_) return true;
  const int ax = cellOf(a.x), ay = cellOf(a.y), bx = cellOf(b.x), by = cellOf(b.y);
  if (path_.invalid(ax, ay) || path_.invalid(bx, by)) return false;
  // Leaving a blocked cell for a walkable one counts as straight, so something standing in a
  // blocked cell can get out.
  if (!walkable(ax, ay) && walkable(bx, by)) return true;
  return lineDDA(float(ax), float(ay), float(bx), float(by));
}

engine::Vec2 MapInstance::FindStraightEnd(const engine::Vec2& from, const engine::Vec2& v,
                                          float k) const {
  if (v.x == 0.0f && v.y == 0.0f) return from;
  // v times k is the end itself, not an offset from the start: v = (3, 4) and k = 2 lead to (6,
  // 8).
  const int ex = int(v.x * k), ey = int(v.y * k);
  const int fx = cellOf(from.x), fy = cellOf(from.y);
  const int n = std::max(std::abs(ex - fx), std::abs(ey - fy));
  engine::Vec2 cur{float(fx), float(fy)};
  if (n == 0) return engine::Vec2(float(ex), float(ey));
  const float sx = float(ex - fx) / float(n), sy = float(ey - fy) / float(n);
  for (int i = 1; i <= n; ++i) {
    const engine::Vec2 next(cur.x + sx, cur.y + sy);
    // GetZoneInfo gives 1 when zones are switched off, so the walk then reaches the end.
    if (GetZoneInfo(next.x, next.y) == 0) return cur;
    cur = next;
  }
  // Returns the whole-number end, free of the rounding that cur has gathered from repeated
  // additions.
  return engine::Vec2(float(ex), float(ey));
}

// ---- editor ----

int MapInstance::GetPickObject(float x, float y, int unused) const {
  if (!scene_) return 0;
  std::vector<engine::Node*> hits;
  scene_->intersectQuery(x, y, hits, unused);
  if (hits.empty()) return 0;
  // The hit with the highest local z order wins, and the first one listed among equals.
  const engine::Node* top =
      *std::max_element(hits.begin(), hits.end(), [](const engine::Node* a, const engine::Node* b) {
        return a->getLocalZOrder() < b->getLocalZOrder();
      });
  return top->getPickInfo();
}

}  // namespace world
