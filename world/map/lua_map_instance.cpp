/*
 * Binds MapInstance to Lua: methods with plain arguments are wrapped by the class binder, while
 * calls that take script functions, give several results or move tables have hand-written
 * functions. Those that take arguments for the map check self, then the argument count, then the
 * values, and stop before touching the map when a check fails. Script functions become integer
 * handles inside callback objects that are passed to the map. Scripts know map objects by name, so
 * small helpers look up the record before calling the native method.
 */
#include "world/map/lua_map_instance.h"

#include <string>

#include "engine/base/log.h"
#include "engine/base/scheduler.h"
#include "engine/scene/sprite.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_class_binder.h"
#include "world/lua_world_values.h"
#include "world/map/map_instance.h"
#include "world/map/script_callbacks.h"
#include "world/scene/game_scene.h"

using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::Vec2;
using world::MapInstance;

namespace {

// Shared by the hand-written bindings, so that they all test self against the same class name.
engine::LuaClassCheck g_map_check("engine.MapInstance");

// [-0, +0, m] The function at `index` as a handle; 0 for nil or a missing argument. False for
// any other value.
bool optionalFunction(lua_State* L, int index, int* handle) {
  *handle = 0;
  // Nil and a missing argument both succeed and leave the handle at 0, so trailing callbacks can
  // simply be left out of a call.
  if (lua_isnoneornil(L, index)) return true;
  if (lua_type(L, index) != LUA_TFUNCTION) return false;
  *handle = LuaBinding::referenceFunction(L, index);
  return true;
}

int lua_engine_MapInstance_asyncLoadTerrainFile(lua_State* L) {
  const char* kBinding = "lua_engine_MapInstance_asyncLoadTerrainFile";
  auto* cobj = LuaBinding::checkSelfManual<MapInstance>(L, g_map_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  // The count leaves out self: argument 1 is at stack index 2, so a full call with three arguments
  // reaches index 4.
  if (argc < 1 || argc > 3) {
    engine::log(
        "'asyncLoadTerrainFile' function of MapInstance has wrong number of arguments: "
        "%d, was expecting %d\n",
        argc, 3);
    return 0;
  }
  std::string path;
  if (!engine::luaval_to_std_string(L, 2, &path, "asyncLoadTerrainFile")) return 0;
  // Both types are checked before either function is referenced. If the finish function were
  // referenced first and progress then turned out to be a number, the early return would leave a
  // handle that no callback object holds.
  if (!lua_isnoneornil(L, 3) && lua_type(L, 3) != LUA_TFUNCTION) return 0;
  if (!lua_isnoneornil(L, 4) && lua_type(L, 4) != LUA_TFUNCTION) return 0;
  int finish = 0, progress = 0;
  // The results can be ignored because the two checks above already ruled out every other type.
  optionalFunction(L, 3, &finish);
  optionalFunction(L, 4, &progress);
  // The native call clears the map first, and that also frees the area-of-interest callbacks. A
  // script therefore has to call setObjectAOICallback after starting a load, not before it.
  cobj->asyncLoadTerrainFile(path, new world::ScriptTerrianLoadCallBack(cobj, finish, progress));
  return 0;
}

int lua_engine_MapInstance_setObjectAOICallback(lua_State* L) {
  auto* cobj = LuaBinding::checkSelfManual<MapInstance>(
      L, g_map_check, "lua_engine_MapInstance_SetObjectAOICallback");
  const int argc = LuaBinding::argCount(L);
  // All four places must be filled, with nil for an event that is not wanted; leaving out trailing
  // arguments is refused here, unlike in asyncLoadTerrainFile.
  if (argc != 4) {
    engine::log(
        "'setObjectAOICallback' function of MapInstance has wrong number of arguments: "
        "%d, was expecting %d\n",
        argc, 4);
    return 0;
  }
  // As with loading, all types are tested before the first reference is taken, so a wrong fourth
  // argument leaves no handles behind from the first three.
  for (int i = 2; i <= 5; ++i)
    if (!lua_isnil(L, i) && lua_type(L, i) != LUA_TFUNCTION) return 0;
  int h[4];
  for (int i = 0; i < 4; ++i) optionalFunction(L, i + 2, &h[i]);
  // The map appends the new object to its list, so a second call adds another set of functions
  // instead of replacing the first. They last until the map is cleared or destroyed.
  cobj->setObjectAOICallback(new world::LuaTerrianObjectAOICallBack(h[0], h[1], h[2], h[3]));
  return 0;
}

int lua_engine_MapInstance_findWay(lua_State* L) {
  const char* kBinding = "lua_engine_MapInstance_findWay";
  auto* cobj = LuaBinding::checkSelfManual<MapInstance>(L, g_map_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  // The number may be left out; it then stays 0.
  if (argc != 3 && argc != 2) {
    engine::log(
        "'findWay' function of MapInstance has wrong number of arguments: %d, was "
        "expecting %d\n",
        argc, 3);
    return 0;
  }
  Vec2 from, to;
  int number = 0;
  if (!engine::luaval_to_vec2(L, 2, &from, "findWay") ||
      !engine::luaval_to_vec2(L, 3, &to, "findWay"))
    return 0;
  if (argc == 3 && !engine::luaval_to_int32(L, 4, &number, "findWay")) return 0;
  // This refers to a buffer inside the map that the next findWay overwrites, so it is copied into
  // the table before anything else can run. When no path exists it is empty, and the script gets
  // an empty table, not nil.
  const std::vector<Vec2>& way = cobj->findWay(from, to, number);
  lua_createtable(L, int(way.size() * 2), 0);
  int n = 0;
  // The map lists the target first, so the list is walked backwards. For a direct way from (1, 2)
  // to (5, 6) it holds (5, 6), (1, 2), and the script receives 1, 2, 5, 6.
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    lua_pushnumber(L, it->x);
    lua_rawseti(L, -2, ++n);
    lua_pushnumber(L, it->y);
    lua_rawseti(L, -2, ++n);
  }
  return 1;
}

int lua_engine_MapInstance_getZoneData(lua_State* L) {
  const char* kBinding = "lua_engine_MapInstance_getZoneData";
  auto* cobj = LuaBinding::checkSelfManual<MapInstance>(L, g_map_check, kBinding);
  // Columns and rows are pushed before the table, which makes them the first two of the three
  // results.
  const world::AStarFindPath& zone = cobj->getZoneData();
  lua_pushnumber(L, zone.getColumns());
  lua_pushnumber(L, zone.getRows());
  const std::vector<std::uint8_t>& values = zone.getZoneData();
  lua_createtable(L, int(values.size()), 0);
  // The table is a copy taken at this moment, so changing it in a script does not change the map.
  // Lua arrays start at 1, so the value at native index 0 is found at index 1.
  for (std::size_t i = 0; i < values.size(); ++i) {
    lua_pushnumber(L, values[i]);
    lua_rawseti(L, -2, int(i + 1));
  }
  return 3;
}

int lua_engine_MapInstance_GetTileBox(lua_State* L) {
  const char* kBinding = "lua_engine_MapInstance_GetTileBox";
  auto* cobj = LuaBinding::checkSelf<MapInstance>(L, g_map_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 1) return LuaBinding::wrongMemberArgs(L, "GetTileBox", argc, 1, kBinding);
  std::string name;
  if (!engine::luaval_to_std_string(L, 2, &name, "GetTileBox")) return 0;
  engine::Rect rect;
  // Nil covers two cases: no object has this name, or the object has no node at present, for
  // example because it is outside the camera's area.
  if (!cobj->GetTileBox(name, rect)) {
    lua_pushnil(L);
    return 1;
  }
  world::pushRect(L, rect);
  return 1;
}

// map:SetCameraBox({x=, y=, width=, height=}), a rectangle as GetVisibleWorldRect gives it.
int lua_engine_MapInstance_SetCameraBox(lua_State* L) {
  const char* kBinding = "lua_engine_MapInstance_SetCameraBox";
  auto* cobj = LuaBinding::checkSelf<MapInstance>(L, g_map_check, kBinding);
  const int argc = LuaBinding::argCount(L);
  if (argc != 1) return LuaBinding::wrongMemberArgs(L, "SetCameraBox", argc, 1, kBinding);
  static const char* const kNames[] = {"x", "y", "width", "height"};
  float v[4];
  // A missing or non-numeric field ends the call with the camera box unchanged, since v is passed
  // on only when all four were read.
  if (!world::numberFields(L, 2, kNames, 4, v)) return 0;
  // The width and height become a far corner: x = 10 and width = 100 give 10 to 110. The z range
  // from -0.5 to 0.5 is the one MapInstance::update uses. While the map has a scene, the next
  // update replaces this box with the visible rectangle.
  cobj->SetCameraBox(
      world::AABB(engine::Vec3(v[0], v[1], -0.5f), engine::Vec3(v[0] + v[2], v[1] + v[3], 0.5f)));
  return 0;
}

// Native callbacks listed for scripts: there is nothing a script could hand them.
int lua_engine_MapInstance_nativeOnly(lua_State* L) {
  lua_pushboolean(L, 0);
  return 1;
}

// Accepts anything and does nothing (water effects are not drawn).
int lua_engine_MapInstance_acceptAll(lua_State* L) {
  lua_pushboolean(L, 1);
  return 1;
}

// Commits nothing by itself: the structure is given the record's current box, and enter or leave
// events follow at the next commit. False means that no object has this name.
bool updateObjectByName(MapInstance* m, const std::string& name) {
  world::TerrianSegInfo* tile = m->findTile(name);
  if (tile) m->UpdateObject(tile);
  return tile != nullptr;
}

// The result tells whether the name was found, not whether something was drawn, because
// RenderObject ignores a null node.
bool renderObjectByName(MapInstance* m, engine::Node* node, const std::string& name) {
  world::TerrianSegInfo* tile = m->findTile(name);
  if (tile) m->RenderObject(node, tile);
  return tile != nullptr;
}

// True again means just that the name exists; RenderCSprite does nothing without a sprite or a
// scene.
bool renderCSpriteByName(MapInstance* m, engine::Sprite* sprite, const std::string& name,
                         const Vec2& sort_point) {
  world::TerrianSegInfo* tile = m->findTile(name);
  if (tile) m->RenderCSprite(sprite, tile, sort_point);
  return tile != nullptr;
}

}  // namespace

// The class is registered between opening and closing the engine module. Methods given two
// functions, such as IsBlock, can be called with two numbers or with one point. CreateZoneInfo
// needs luaOverload because MapInstance has another overload that takes raw zone bytes, and a bare
// member pointer would be ambiguous.
int register_all_world_map(lua_State* L) {
  LuaBinding::openEngineModule(L);
  LuaClassBinder<MapInstance>(L, "engine", "MapInstance", "engine.MapInstance", "engine.Ref")
      .constructor()
      .function("create", &MapInstance::create)
      .method("setScheduler", &MapInstance::setScheduler)
      .method("unscheduleAllSelectors", &MapInstance::unscheduleAllSelectors)
      .method("update", &MapInstance::update)
      .raw("asyncLoadTerrainFile", lua_engine_MapInstance_asyncLoadTerrainFile,
           "(path: string, finish: function?, progress: function(done, total, fraction)?)")
      .method("CancelAsyncLoad", &MapInstance::CancelAsyncLoad)
      .method("ClearAllTile", &MapInstance::ClearAllTile)
      .raw("LoadTerrainData", lua_engine_MapInstance_nativeOnly, "() -> false")
      .method("OnLoadedTerrainData", &MapInstance::OnLoadedTerrainData)
      .method("SetSceneInfo", &MapInstance::SetSceneInfo)
      .method("GetSceneWidth", &MapInstance::GetSceneWidth)
      .method("GetSceneHeight", &MapInstance::GetSceneHeight)
      .method("GetTileSize", &MapInstance::GetTileSize)
      .method("SetMiniMapInfo", &MapInstance::SetMiniMapInfo)
      .method("GetMiniMapWidth", &MapInstance::GetMiniMapWidth)
      .method("GetMiniMapHeight", &MapInstance::GetMiniMapHeight)
      .method("GetMiniMapRes", [](MapInstance* m) { return m->GetMiniMapRes(); })
      .method("GetMiniMapBaseRes", [](MapInstance* m) { return m->GetMiniMapBaseRes(); })
      .method("SetBackGroundInfo",
              [](MapInstance* m, const std::string& name) {
                // The name is the one field SetBackGroundInfo reads, so scripts pass just a
                // string.
                world::BackGroundInfo info;
                info.name = name;
                m->SetBackGroundInfo(info);
              })
      .method("CreateTile",
              [](MapInstance* m, int type, const std::string& name, const std::string& res) {
                // The record stays native and the script gets a boolean; it uses the name in later
                // calls. False means that no slot or no broad phase handle was left.
                return m->CreateTile(type, name, res) != nullptr;
              })
      .method("DelTile", &MapInstance::DelTile)
      .raw("GetTileBox", lua_engine_MapInstance_GetTileBox,
           "(name: string) -> {x: number, y: number, width: number, height: number}?")
      .method("UpdateObject", updateObjectByName)
      .method("RenderTile", &MapInstance::RenderTile)
      .method("RenderObject", renderObjectByName)
      .method("RenderCSprite", renderCSpriteByName)
      .raw("RenderListnerCSprite", lua_engine_MapInstance_nativeOnly, "() -> false")
      .raw("setResource", lua_engine_MapInstance_nativeOnly, "() -> false")
      .method("ClearRenderTile", &MapInstance::ClearRenderTile)
      .raw("SetCameraBox", lua_engine_MapInstance_SetCameraBox,
           "(box: {x: number, y: number, width: number, height: number})")
      .method("SetMainRolePos", &MapInstance::SetMainRolePos)
      .method("CreateObjectInfo", &MapInstance::CreateObjectInfo)
      .method("CreateZoneInfo",
              engine::luaOverload<std::int32_t, std::int32_t, const Vec2&, const Vec2&>(
                  &MapInstance::CreateZoneInfo))
      .method("DelObjectInfo", &MapInstance::DelObjectInfo)
      .method("IsObjectActive", &MapInstance::IsObjectActive)
      .method("SceneObjectEnterAOI", &MapInstance::SceneObjectEnterAOI)
      .method("SceneObjectLeaveAOI", &MapInstance::SceneObjectLeaveAOI)
      .raw("setObjectAOICallback", lua_engine_MapInstance_setObjectAOICallback,
           "(enter: function?, leave: function?, zoneEnter: function?, zoneLeave: function?)")
      .method("UpdateTerrianNode", &MapInstance::UpdateTerrianNode)
      .raw("getZoneData", lua_engine_MapInstance_getZoneData,
           "() -> columns: integer, rows: integer, zones: integer[]")
      .method("GetZoneInfo", &MapInstance::GetZoneInfo,
              [](MapInstance* m, const Vec2& p) { return m->GetZoneInfo(p.x, p.y); })
      .method("IsBlock", &MapInstance::IsBlock,
              [](MapInstance* m, const Vec2& p) { return m->IsBlock(p.x, p.y); })
      .method("IsSafeArea", &MapInstance::IsSafeArea,
              [](MapInstance* m, const Vec2& p) { return m->IsSafeArea(p.x, p.y); })
      .method("IsShadowArea", &MapInstance::IsShadowArea,
              [](MapInstance* m, const Vec2& p) { return m->IsShadowArea(p.x, p.y); })
      .method("SetUseZoneInfo", &MapInstance::SetUseZoneInfo)
      .raw("findWay", lua_engine_MapInstance_findWay,
           "(from: {x, y}, to: {x, y}, number: integer) -> number[] (x1, y1, x2, y2, ...)")
      .method("FixWalkPoint", &MapInstance::FixWalkPoint)
      .method("FindWalkDirPoint", &MapInstance::FindWalkDirPoint)
      .method("FindStraightEnd", &MapInstance::FindStraightEnd)
      .method("IsStraightLine", &MapInstance::IsStraightLine)
      .method("lineDDA", &MapInstance::lineDDA)
      .method("GetLogicTileWidth", &MapInstance::GetLogicTileWidth)
      .method("GetLogicTileHeight", &MapInstance::GetLogicTileHeight)
      .method("SetCurShowLevel", &MapInstance::SetCurShowLevel)
      .method("SetParticalShowLevel", &MapInstance::SetParticalShowLevel)
      .method("SetAlphaSpriteValue", &MapInstance::SetAlphaSpriteValue)
      .raw("CreateWaterEffect", lua_engine_MapInstance_acceptAll, "(...) -> true")
      .raw("SetWaterSpeedRadio", lua_engine_MapInstance_acceptAll, "(...) -> true")
      .method("SetEditorMode", &MapInstance::SetEditorMode)
      .method("GetPickObject", &MapInstance::GetPickObject)
      .method("SetTilePickInfo", &MapInstance::SetTilePickInfo);
  LuaBinding::closeEngineModule(L);
  return 1;
}
