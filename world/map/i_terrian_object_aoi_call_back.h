// ITerrianObjectAOICallBack: told when logical objects enter and leave the camera's area and
// when the main role enters and leaves zones. Called inside the map's commit, on the main
// thread, in registration order; Free() ends it (after its last call).
#pragma once

#include <cstdint>

namespace world {

class ITerrianObjectAOICallBack {
 public:
  virtual void ObjectEnterAOI(std::int32_t first, std::int32_t second) = 0;
  virtual void ObjectLeaveAOI(std::int32_t first, std::int32_t second) = 0;
  virtual void MainRoleEnterZone(std::int32_t first, std::int32_t second) = 0;
  virtual void MainRoleLeaveZone(std::int32_t first, std::int32_t second) = 0;
  virtual void Free() = 0;

 protected:
  virtual ~ITerrianObjectAOICallBack() = default;
};

}  // namespace world
