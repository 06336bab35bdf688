// The script ends of the map's callbacks: four script functions told of area-of-interest
// events (LuaTerrianObjectAOICallBack) and the finish and progress functions of a terrain
// load (ScriptTerrianLoadCallBack). Each holds function handles (0: none) and releases them
// when freed. Main thread only.
#pragma once

#include <cstdint>

#include "world/map/i_terrian_object_aoi_call_back.h"
#include "world/terrain/i_terrian_load_call_back.h"

namespace world {

class MapInstance;

class LuaTerrianObjectAOICallBack : public ITerrianObjectAOICallBack {
 public:
  LuaTerrianObjectAOICallBack(int enter, int leave, int zone_enter, int zone_leave)
      : enter_(enter), leave_(leave), zone_enter_(zone_enter), zone_leave_(zone_leave) {}
  void ObjectEnterAOI(std::int32_t first, std::int32_t second) override {
    call(enter_, first, second);
  }
  void ObjectLeaveAOI(std::int32_t first, std::int32_t second) override {
    call(leave_, first, second);
  }
  void MainRoleEnterZone(std::int32_t first, std::int32_t second) override {
    call(zone_enter_, first, second);
  }
  void MainRoleLeaveZone(std::int32_t first, std::int32_t second) override {
    call(zone_leave_, first, second);
  }
  void Free() override;

 private:
  static void call(int handle, std::int32_t first, std::int32_t second);
  int enter_, leave_, zone_enter_, zone_leave_;
};

class ScriptTerrianLoadCallBack : public ITerrianLoadCallBack {
 public:
  ScriptTerrianLoadCallBack(MapInstance* map, int finish, int progress);
  void LoadTerrianFinish() override;
  void LoadTerrianProgress(int done, int total, float fraction) override;
  void Free() override;

 private:
  ~ScriptTerrianLoadCallBack() override;
  MapInstance* map_;  // outlives its loader, which frees this listener
  int finish_, progress_;
};

}  // namespace world
