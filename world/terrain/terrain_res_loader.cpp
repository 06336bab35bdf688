/*
 * Fetches a terrain file through the resource service, parses it whole and passes its contents to
 * the map in a fixed order: scene, ground, objects, zone grid. A Request carries the service's
 * answer back to the loader. The two point at each other, and that link is cut on answer, cancel
 * or free, so neither reaches the other afterwards. Parsed objects are counted on the way, and the
 * count goes to the listener.
 */
#include "world/terrain/terrain_res_loader.h"

#include <cstdlib>

#include "engine/base/log.h"
#include "resource/res_load_info.h"
#include "resource/res_service.h"
#include "update/hash_string.h"
#include "world/terrain/i_terrian_load_call_back.h"
#include "world/terrain/terrain_file.h"
#include "world/terrain/terrain_map_target.h"

namespace world {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Rotation about the z axis from whole degrees; 90 becomes about 1.5708 radians.
engine::Quaternion aboutZ(int degrees) {
  return engine::Quaternion::fromAxisAngle(engine::Vec3(0, 0, 1),
                                           float(degrees) * kDegreesToRadians);
}

// "\" becomes "/", then one leading "/" goes.
std::string cleanSlicePath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  // Runs after the slashes are turned, so a leading backslash goes too: "\ground\a" gives
  // "ground/a". A second leading slash stays.
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path;
}

}  // namespace

// The service's listener for one file request. It lives until the service frees it; the
// loader forgets it as soon as it is answered or cancelled.
class TerrainResLoader::Request : public resource::IResourceLoadListner {
 public:
  explicit Request(TerrainResLoader* loader) : loader_(loader) {}
  void OperationCompleted(unsigned request_id, resource::ResLoadInfo& info) override {
    TerrainResLoader* loader = loader_;
    // Both links are cut before the loader is called, because its listener may start a new load.
    // The later Free() then leaves the newer pending_ alone.
    loader_ = nullptr;
    if (loader && loader->pending_ == this) {
      loader->pending_ = nullptr;
      loader->onAsyncLoadFinish(request_id, info);
    }
  }
  void Free() override {
    // Reached with loader_ still set when the request is freed unanswered; clearing pending_ keeps
    // the loader from using a deleted Request.
    if (loader_ && loader_->pending_ == this) loader_->pending_ = nullptr;
    delete this;
  }
  void detach() { loader_ = nullptr; }

 private:
  TerrainResLoader* loader_;
};

TerrainResLoader::TerrainResLoader(TerrainMapTarget* map, resource::ResService* service)
    : map_(map), service_(service) {}

TerrainResLoader::~TerrainResLoader() { Stop(); }

void TerrainResLoader::asyncLoad(const std::string& path, ITerrianLoadCallBack* listener) {
  CancelAsyncLoad();
  ClearListener();
  listener_ = listener;
  path_ = path;
  if (!service_) return;
  key_ = update::hashString(path.c_str(), 0);
  // Stored before the service is called, since a Free() during that call must find pending_ in
  // place to clear it.
  pending_ = new Request(this);
  // The service writes the id into the listener; a refused request frees it at once.
  service_->RequestAsyncLoad(path.c_str(), key_, pending_, kPriority, false,
                             resource::kResRequestFile, nullptr);
}

void TerrainResLoader::CancelAsyncLoad() {
  if (!pending_) return;
  Request* request = pending_;
  pending_ = nullptr;
  // Detached before the abort, so any callback the service makes from there on no longer reaches
  // the loader. The object itself is deleted only by Free().
  request->detach();
  // A service that has gone freed its listeners already.
  if (service_ && resource::ResService::HasInstance() &&
      resource::ResService::getInstance() == service_)
    service_->AbortAsyncLoad(key_, request->GetRequestId());
}

void TerrainResLoader::ClearListener() {
  ITerrianLoadCallBack* listener = listener_;
  // Cleared before Free(), so a listener that calls back into the loader cannot be freed twice.
  listener_ = nullptr;
  if (listener) listener->Free();
}

void TerrainResLoader::onAsyncLoadFinish(unsigned, resource::ResLoadInfo& info) {
  // The result is not checked: a refused file still ends in LoadTerrianFinish(), with a count of
  // 0.
  analyseFileToMgr(static_cast<const std::uint8_t*>(info.data), std::size_t(info.size));
  ITerrianLoadCallBack* listener = listener_;
  listener_ = nullptr;
  if (!listener) return;
  // The count is read before this call is made, and only the local pointer is used after it, so
  // the listener may reuse the loader.
  listener->LoadTerrianProgress(objects_made_, objects_made_, 1.0f);
  listener->LoadTerrianFinish();
  listener->Free();
}

bool TerrainResLoader::analyseFileToMgr(const std::uint8_t* bytes, std::size_t length) {
  // Reset ahead of the early returns, so a refused file does not report the previous file's count.
  objects_made_ = 0;
  if (!bytes || length == 0) {
    engine::log("Can't Find Terrain Data!");
    return false;
  }
  TerrainFile file;
  std::string error;
  // Parsing fills a local TerrainFile, so the map is untouched until the whole file has been
  // accepted.
  if (!TerrainFile::Read(bytes, length, file, error)) {
    engine::log("[terrain] %s: %s; nothing loaded", path_.c_str(), error.c_str());
    return false;
  }
  analyseMapInfo(file);
  return true;
}

void TerrainResLoader::analyseMapInfo(const TerrainFile& file) {
  const SceneInfo& scene = file.scene;
  map_->SetSceneInfo(scene.scene_width, scene.scene_height, scene.tile_size);
  // The map gets the record's own name with the size (the format's only name for it).
  if (!file.mini_map_name.empty())
    map_->SetMiniMapInfo(file.mini_map_width, file.mini_map_height, file.mini_map_name);
  if (!file.background.name.empty()) map_->SetBackGroundInfo(file.background);
  // Must be set before the objects are made: both Analyse methods subtract from it to turn y
  // upwards.
  scene_height_ = scene.scene_height;

  SGlobalTerrainData ground;
  ground.columns = file.GetSliceColumns();
  ground.rows = file.GetSliceRows();
  ground.tile_size = scene.tile_size;
  // A shift by two divides by four, so 256 gives 64.
  ground.quarter_tile = scene.tile_size >> 2;
  ground.flags = 1;
  ground.slice_path = cleanSlicePath(scene.slice_path);
  map_->LoadTerrainData(ground, file.grids.data(), file.grids.size());

  // Names number the file's entries from 1, not the objects made, so an entry that CreateTile()
  // turns down leaves a gap.
  for (std::size_t i = 0; i < file.sprites.size(); ++i)
    AnalyseTileSpriteInfo(file.sprites[i], int(i + 1));
  for (std::size_t i = 0; i < file.particles.size(); ++i)
    AnalyseParticleInfo(file.particles[i], int(i + 1));

  const int columns = TerrainFile::CellsAlong(scene.scene_width, map_->GetLogicTileWidth());
  const int rows = TerrainFile::CellsAlong(scene.scene_height, map_->GetLogicTileHeight());
  // Widened before multiplying, so the product is not limited to the range of int.
  if (std::size_t(columns) * std::size_t(rows) != file.zone.size()) {
    engine::log("[terrain] %s: zone grid of %zu bytes for %d x %d cells; missing cells are blocked",
                path_.c_str(), file.zone.size(), columns, rows);
  }
  // Called even on a mismatch, with the true byte count beside the expected cells.
  map_->CreateZoneInfo(file.zone.data(), file.zone.size(), columns, rows);
}

void TerrainResLoader::AnalyseTileSpriteInfo(const TileSpriteInfo& info, int index) {
  const std::string name = "ter_sprite_" + std::to_string(index);
  TerrianSegInfo* object = map_->CreateTile(info.type, name, info.resource);
  if (!object) return;
  ++objects_made_;
  const float h = float(scene_height_);
  map_->SetTileOutLayer(name, int(info.out_layer));
  object->out_layer = int(info.out_layer);
  object->position = engine::Vec2(float(info.x), h - float(info.y));
  // Flipping y swaps the edges, so bottom gives the lower corner: in a scene 1000 high, top 100
  // and bottom 300 become y 700 to 900.
  object->box = AABB(engine::Vec3(float(info.left), h - float(info.bottom), 0),
                     engine::Vec3(float(info.right), h - float(info.top), 0));
  object->scale = engine::Vec2(info.scale_x, info.scale_y);
  object->orientation = aboutZ(info.rotation);
  // Comes last, once the record's fields are filled in directly.
  map_->UpdateObject(object);
}

void TerrainResLoader::AnalyseParticleInfo(const TileSpriteInfo& info, int index) {
  const std::string name = "ter_partical_" + std::to_string(index);
  if (!map_->CreateTile(info.type, name, info.resource)) return;
  ++objects_made_;
  const float h = float(scene_height_);
  // Particle boxes are taken as stored, without flipping.
  map_->SetTileBox(name, AABB(engine::Vec3(float(info.left), float(info.top), 0),
                              engine::Vec3(float(info.right), float(info.bottom), 0)));
  // Unlike the box, the position is flipped: y 250 in a scene 1000 high becomes 750.
  map_->SetTilePosition(name, engine::Vec2(float(info.x), h - float(info.y)));
  map_->SetTileScale(name, engine::Vec2(info.scale_x, info.scale_y));
  map_->SetTileOrient(name, aboutZ(info.rotation));
  map_->SetTileOutLayer(name, int(info.out_layer));
  map_->SetTileShowLevel(name, info.show_level);
}

}  // namespace world
