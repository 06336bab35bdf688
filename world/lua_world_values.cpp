/*
 * Builds small keyed tables from engine values and reads number fields back into floats, popping
 * each value it fetches so the stack stays balanced.
 */
#include "world/lua_world_values.h"

namespace world {

namespace {

// The table must be on top: once the number is pushed it sits at -2.
void setNumber(lua_State* L, const char* name, float v) {
  lua_pushnumber(L, v);
  lua_setfield(L, -2, name);
}

}  // namespace

void pushRect(lua_State* L, const engine::Rect& r) {
  lua_createtable(L, 0, 4);
  setNumber(L, "x", r.origin.x);
  setNumber(L, "y", r.origin.y);
  setNumber(L, "width", r.size.width);
  setNumber(L, "height", r.size.height);
}

void pushVec3(lua_State* L, const engine::Vec3& v) {
  lua_createtable(L, 0, 3);
  setNumber(L, "x", v.x);
  setNumber(L, "y", v.y);
  setNumber(L, "z", v.z);
}

bool numberFields(lua_State* L, int index, const char* const* names, int count, float* out) {
  if (!lua_istable(L, index)) return false;
  for (int i = 0; i < count; ++i) {
    lua_getfield(L, index, names[i]);
    // lua_isnumber also accepts numeric strings, so "12" is read as 12.
    const bool ok = lua_isnumber(L, -1) != 0;
    if (ok) out[i] = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;
}

}  // namespace world
