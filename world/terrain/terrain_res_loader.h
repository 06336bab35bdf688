// TerrainResLoader: reads one map's terrain file through the resource service and hands what
// it holds to the map (TerrainMapTarget): scene size, mini-map and background, the ground grid,
// the picture and particle objects, and the zone grid.
//
// The bytes are read by the service's worker; inflating and parsing (TerrainFile, the one
// reader of the format) run on the main thread when the service delivers them. A file that
// the reader refuses (cut short, counts or sizes that do not fit its data, a stream that does
// not inflate to its stated size) fills nothing and is logged; the listener still hears
// LoadTerrianFinish, once per delivered file, then Free().
//
// Re-entrancy: the listener is taken out of the loader before it is called, so the call may
// start a new load, stop this one or clear the map.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "resource/i_resource_load_listner.h"

namespace resource {
class ResService;
}

namespace world {

class ITerrianLoadCallBack;
class TerrainFile;
class TerrainMapTarget;
struct TileSpriteInfo;

class TerrainResLoader {
 public:
  static constexpr std::uint8_t kPriority = 8;

  TerrainResLoader(TerrainMapTarget* map, resource::ResService* service);
  ~TerrainResLoader();
  TerrainResLoader(const TerrainResLoader&) = delete;
  TerrainResLoader& operator=(const TerrainResLoader&) = delete;

  // Cancels the pending request, frees the old listener, keeps the new one and asks the
  // service for the file (priority 8). The listener is owned from here on.
  void asyncLoad(const std::string& path, ITerrianLoadCallBack* listener);
  void onAsyncLoadFinish(unsigned request, resource::ResLoadInfo& info);
  // Parses the bytes of a whole terrain file into the map. False when nothing was filled.
  bool analyseFileToMgr(const std::uint8_t* bytes, std::size_t length);

  void CancelAsyncLoad();
  void ClearListener();
  void Stop() {
    CancelAsyncLoad();
    ClearListener();
  }
  bool isPending() const { return pending_ != nullptr; }
  resource::ResService* getService() const { return service_; }
  int getSceneHeight() const { return scene_height_; }

 private:
  class Request;
  void analyseMapInfo(const TerrainFile& file);
  void AnalyseTileSpriteInfo(const TileSpriteInfo& info, int index);
  void AnalyseParticleInfo(const TileSpriteInfo& info, int index);

  TerrainMapTarget* map_;
  resource::ResService* service_;
  ITerrianLoadCallBack* listener_ = nullptr;
  Request* pending_ = nullptr;
  unsigned key_ = 0;
  std::string path_;
  int scene_height_ = 0;
  int objects_made_ = 0;
};

}  // namespace world
