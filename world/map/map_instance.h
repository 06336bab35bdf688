// MapInstance: the world map as the scripts see it. It loads a map's terrain file, keeps the
// map objects (animated and still pictures, particle effects), the logical objects and zones,
// and decides with the area-of-interest structure which of them are live: map objects get a
// node in their render group of the game scene while they are within the camera's area
// widened by 128 pixels, and logical objects and zones tell the scripts when they enter and
// leave. It answers walk queries on the zone grid and finds paths.
//
// What it owns: the area-of-interest structure with the two viewer boxes (camera, main role);
// the map objects (records in creation order, each with a slot number that is fixed for its
// life) and their nodes; the logical objects and the map from live handles to them; the zone
// grid (AStarFindPath); the ground (Terrain, in render group 30); the terrain loader; the
// object callbacks; the editor's pick information. It retains the game scene.
//
// Area-of-interest user ids (group / mask):
//   camera viewer                   0                        4 / 8
//   main-role viewer                0                        16 / 32
//   map object in slot s            s | 0x80000000           8 / 4
//   logical object i, kind 1        i | 0x40000000           8 / 4
//   logical object i, kind k != 1   i | (1 << (31 - k))      32 / 16
// so map objects and objects pair only with the camera's area, zones only with the main
// role's. The number is taken back with AND 0x0FFFFFFF. Map objects are numbered by slot, not
// by list position, so DelTile (which erases from the list) never makes an event name another
// object; a freed slot is reused by a later CreateTile.
//
// Events happen only at commits: every frame (update), on DelTile and on UpdateTerrianNode.
// Script callbacks may call back into the map; a ClearAllTile from inside one frees the
// callbacks after the event has been told to all of them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/vector_map.h"
#include "engine/base/ref.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "world/aoi/array_sap.h"
#include "world/map/scene_object_info.h"
#include "world/path/a_star_find_path.h"
#include "world/terrain/terrain_map_target.h"
#include "world/terrain/terrian_seg_info.h"

namespace engine {
class Node;
class Scheduler;
class Sprite;
class Texture2D;
}  // namespace engine

namespace world {

class GameScene;
class ITerrianObjectAOICallBack;
class ITerrianLoadCallBack;
class MapPictures;
class Terrain;
class TerrainResLoader;

class MapInstance : public engine::Ref, public TerrainMapTarget {
 public:
  static constexpr float kLoadExtent = 128.0f;
  static constexpr std::uint32_t kMapObjectBit = 0x80000000u;
  static constexpr std::uint32_t kIndexMask = 0x0FFFFFFFu;

  // Autoreleased; remembers the scene and schedules update() on the scheduler.
  static MapInstance* create(GameScene* scene, engine::Scheduler* scheduler);
  MapInstance();
  bool Init(GameScene* scene);
  void setScheduler(engine::Scheduler* scheduler);
  void unscheduleAllSelectors();
  // Null: the default picture source.
  void setPictures(MapPictures* pictures);

  // ---- loading ----
  // Clears the map, then reads the file; the listener hears the finish (and progress).
  void asyncLoadTerrainFile(const std::string& path, ITerrianLoadCallBack* listener);
  void CancelAsyncLoad();
  void ClearAllTile();
  void OnLoadedTerrainData() {}

  // ---- scene information (TerrainMapTarget) ----
  void SetSceneInfo(int width, int height, int tile_size) override;
  int GetSceneWidth() const { return scene_width_; }
  int GetSceneHeight() const { return scene_height_; }
  int GetTileSize() const { return tile_size_; }
  void SetMiniMapInfo(int width, int height, const std::string& name) override;
  int GetMiniMapWidth() const { return mini_map_width_; }
  int GetMiniMapHeight() const { return mini_map_height_; }
  const std::string& GetMiniMapRes() const { return mini_map_name_; }
  const std::string& GetMiniMapBaseRes() const { return mini_map_base_name_; }
  void SetBackGroundInfo(const BackGroundInfo& info) override;
  const std::string& GetBackGroundName() const { return background_name_; }
  void LoadTerrainData(const SGlobalTerrainData& ground, const SGridInfo* grids,
                       std::size_t count) override;
  Terrain* getTerrain() const { return ground_; }

  // ---- map objects ----
  TerrianSegInfo* CreateTile(int type, const std::string& name,
                             const std::string& resource) override;
  bool DelTile(const std::string& name);
  bool SetTileBox(const std::string& name, const AABB& box) override;
  // OUT: rect, the node's bounding box for animated pictures and effects.
  bool GetTileBox(const std::string& name, engine::Rect& rect) const;
  void UpdateObject(TerrianSegInfo* object) override;
  void RenderTile(std::uint32_t slot);
  void RenderObject(engine::Node* node, TerrianSegInfo* object);
  void RenderCSprite(engine::Sprite* sprite, TerrianSegInfo* object,
                     const engine::Vec2& sort_point);
  void RenderListnerCSprite(engine::Texture2D* texture, const engine::Vec2& sort_point,
                            TerrianSegInfo* object);
  void ClearRenderTile(std::uint32_t slot);
  bool SetTilePosition(const std::string& name, const engine::Vec2& position) override;
  bool SetTileScale(const std::string& name, const engine::Vec2& scale) override;
  bool SetTileOrient(const std::string& name, const engine::Quaternion& orient) override;
  bool SetTileOutLayer(const std::string& name, int layer) override;
  bool SetTileShowLevel(const std::string& name, int level) override;
  bool SetTilePickInfo(const std::string& name, int pick_id, int extra);
  TerrianSegInfo* findTile(const std::string& name) const;
  TerrianSegInfo* getTileBySlot(std::uint32_t slot) const;
  std::size_t getTileCount() const { return tiles_.size(); }

  // ---- area of interest ----
  void SetCameraBox(const AABB& box);
  const AABB& getCameraViewerBox() const { return camera_viewer_box_; }
  void SetMainRolePos(float x, float y);
  std::uint32_t CreateObjectInfo(std::int32_t first, std::int32_t second,
                                 const engine::Vec2& centre, const engine::Vec2& half_size);
  std::uint32_t CreateZoneInfo(std::int32_t first, std::int32_t second, const engine::Vec2& centre,
                               const engine::Vec2& half_size);
  void DelObjectInfo(std::uint32_t handle);
  bool IsObjectActive(std::uint32_t handle) const;
  void SceneObjectEnterAOI(std::uint32_t index);
  void SceneObjectLeaveAOI(std::uint32_t index);
  // Takes ownership (freed through Free()).
  void setObjectAOICallback(ITerrianObjectAOICallBack* callback);
  void UpdateTerrianNode();
  void update(float dt);

  // ---- zone and paths (cells of the zone grid) ----
  bool CreateZoneInfo(const std::uint8_t* bytes, std::size_t length, int columns,
                      int rows) override;
  const AStarFindPath& getZoneData() const { return path_; }
  int GetZoneInfo(float x, float y) const;
  bool IsBlock(float x, float y) const { return GetZoneInfo(x, y) == 0; }
  bool IsSafeArea(float x, float y) const;
  bool IsShadowArea(float x, float y) const;
  void SetUseZoneInfo(bool use) { use_zone_info_ = use; }
  bool GetUseZoneInfo() const { return use_zone_info_; }
  // The turning points from the target back to the start (see the script form for the order
  // scripts get).
  const std::vector<engine::Vec2>& findWay(const engine::Vec2& from, const engine::Vec2& to,
                                           int number);
  engine::Vec2 FixWalkPoint(const engine::Vec2& from, const engine::Vec2& to) const;
  engine::Vec2 FindWalkDirPoint(const engine::Vec2& from, const engine::Vec2& direction) const;
  engine::Vec2 FindStraightEnd(const engine::Vec2& from, const engine::Vec2& v, float k) const;
  bool IsStraightLine(const engine::Vec2& a, const engine::Vec2& b) const;
  bool lineDDA(float x0, float y0, float x1, float y1) const;
  int GetLogicTileWidth() const override { return logic_tile_width_; }
  int GetLogicTileHeight() const override { return logic_tile_height_; }

  // ---- display ----
  void SetCurShowLevel(int level) { show_level_ = level; }
  void SetParticalShowLevel(int level) { show_level_ = level; }
  int GetCurShowLevel() const { return show_level_; }
  // Kept between 0 and 1 (see RenderCSprite for the opacity it gives).
  void SetAlphaSpriteValue(float value);
  float GetAlphaSpriteValue() const { return alpha_sprite_value_; }
  bool CreateWaterEffect() { return true; }
  bool SetWaterSpeedRadio(float) { return true; }

  // ---- editor ----
  void SetEditorMode(bool on) { editor_mode_ = on; }
  bool GetEditorMode() const { return editor_mode_; }
  // The editor pick id of the topmost node under the screen point, 0 when none.
  int GetPickObject(float x, float y, int unused) const;

  GameScene* getScene() const { return scene_; }

 protected:
  ~MapInstance() override;

 private:
  class Listener;
  friend class Listener;
  struct PickInfo {
    int pick_id;
    int extra;
  };

  std::uint32_t addLogicalObject(int kind, std::int32_t first, std::int32_t second,
                                 const engine::Vec2& centre, const engine::Vec2& half_size);
  void removeTileAt(std::size_t index);
  void onPair(std::uint32_t user0, std::uint32_t user1, bool created);
  // Ignores an index outside the list and an object no longer registered.
  void tellCallbacks(std::uint32_t index, bool enter);
  void applyRotation(engine::Node* node, const TerrianSegInfo& object) const;
  void applyPickInfo(engine::Node* node, const TerrianSegInfo& object) const;
  bool walkable(int x, int y) const;
  std::uint8_t opacityOfStillPictures() const;
  void freeCallbacks();

  GameScene* scene_ = nullptr;
  engine::Scheduler* scheduler_ = nullptr;
  MapPictures* pictures_ = nullptr;
  std::unique_ptr<Listener> listener_;
  SweepAndPrune::ArraySAP sap_;
  std::uint32_t camera_viewer_ = SweepAndPrune::ArraySAP::kInvalidHandle;
  std::uint32_t main_role_viewer_ = SweepAndPrune::ArraySAP::kInvalidHandle;
  AABB camera_viewer_box_;

  std::vector<std::unique_ptr<TerrianSegInfo>> tiles_;  // creation order
  std::vector<TerrianSegInfo*> slots_;                  // slot -> record, null when free
  std::vector<std::uint32_t> free_slots_;
  std::vector<SceneObjectInfo> objects_;
  core::VectorMap<std::uint32_t, std::uint32_t> registered_;  // live handle -> index
  std::vector<ITerrianObjectAOICallBack*> callbacks_;
  std::vector<ITerrianObjectAOICallBack*> doomed_callbacks_;
  int dispatching_ = 0;
  core::VectorMap<std::string, PickInfo> pick_info_;

  AStarFindPath path_;
  std::vector<AStar::Point> way_cells_;
  std::vector<engine::Vec2> way_;
  Terrain* ground_ = nullptr;
  std::unique_ptr<TerrainResLoader> loader_;
  std::vector<std::unique_ptr<TerrainResLoader>> retired_loaders_;  // of an earlier service

  int logic_tile_width_ = 60;
  int logic_tile_height_ = 30;
  bool use_zone_info_ = true;
  int show_level_ = 10;
  bool editor_mode_ = false;
  float alpha_sprite_value_ = 127.5f;
  int scene_width_ = 0;
  int scene_height_ = 0;
  int tile_size_ = 0;
  int mini_map_width_ = 0;
  int mini_map_height_ = 0;
  std::string mini_map_name_;
  std::string mini_map_base_name_;
  std::string background_name_;
};

}  // namespace world
