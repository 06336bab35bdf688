#include "engine/script/lua_method_tables.h"

#include <cstring>

extern "C" {
#include <lauxlib.h>
}

namespace engine {
namespace {

// Registry keys: the state's set of tracked classes ({type name = true}); the class tables
// changed since the last refresh ({class table = true}, and all = true for "every class").
const char kClassesKey = 0;
const char kDirtyKey = 0;

// tolua++'s own class events, taken from the first class table seen. Every tolua++ class
// table carries the same two C functions.
lua_CFunction g_tolua_index = nullptr;
lua_CFunction g_tolua_newindex = nullptr;

int slowIndex(lua_State* L);
int newindexWrap(lua_State* L);
int setpeerWrap(lua_State* L);

bool isPrivateKey(lua_State* L, int key_index) {
  if (lua_type(L, key_index) != LUA_TSTRING) return true;  // only names are flattened
  std::size_t n = 0;
  const char* k = lua_tolstring(L, key_index, &n);
  return n == 0 || k[0] == '.' || std::strcmp(k, "tolua_ubox") == 0 ||
         std::strcmp(k, "__index") == 0 || std::strcmp(k, "__newindex") == 0;
}

// [-0, +0, -] Field `key` of the table at `index` is of type `type`.
bool rawFieldIs(lua_State* L, int index, const char* key, int type) {
  lua_pushstring(L, key);
  lua_rawget(L, index);
  bool is = lua_type(L, -1) == type;
  lua_pop(L, 1);
  return is;
}

void pushClasses(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kClassesKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// [-0, +1, m] The table of changed class tables (made when missing).
void pushDirty(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kDirtyKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kDirtyKey));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// [-0, +0, m] Records the table at `index` as changed.
void markTableDirty(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  pushDirty(L);
  lua_pushvalue(L, index);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Whether the class table at `mt` or one of its bases changed (bounded like pushFlat's walk).
bool chainIsDirty(lua_State* L, int mt, int dirty) {
  lua_pushvalue(L, mt);
  bool found = false;
  for (int depth = 0; depth < 64 && !found && lua_istable(L, -1); ++depth) {
    lua_pushvalue(L, -1);
    lua_rawget(L, dirty);
    found = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!lua_getmetatable(L, -1)) lua_pushnil(L);
    lua_remove(L, -2);
  }
  lua_pop(L, 1);
  return found;
}

// Takes tolua++'s events from `mt` (absolute index) while they are still its own.
void captureToluaEvents(lua_State* L, int mt) {
  lua_pushliteral(L, "__index");
  lua_rawget(L, mt);
  if (!g_tolua_index && lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != slowIndex)
    g_tolua_index = lua_tocfunction(L, -1);
  lua_pop(L, 1);
  lua_pushliteral(L, "__newindex");
  lua_rawget(L, mt);
  if (!g_tolua_newindex && lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != newindexWrap)
    g_tolua_newindex = lua_tocfunction(L, -1);
  lua_pop(L, 1);
}

// [-0, +1, m] A new flattened table for the class table at `mt`. OUT: has_properties
int pushFlat(lua_State* L, int mt, bool* has_properties) {
  *has_properties = false;
  lua_newtable(L);
  const int flat = lua_gettop(L);
  lua_pushvalue(L, mt);
  // Walk the class and its bases (each class table's metatable is its base's table); the
  // nearest class's entry wins. Bounded: tolua++'s chains end at its common class table.
  for (int depth = 0; depth < 64 && lua_istable(L, -1); ++depth) {
    const int cur = lua_gettop(L);
    if (rawFieldIs(L, cur, ".get", LUA_TTABLE) || rawFieldIs(L, cur, ".geti", LUA_TFUNCTION))
      *has_properties = true;
    lua_pushnil(L);
    while (lua_next(L, cur) != 0) {
      if (!isPrivateKey(L, -2)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, flat);
        bool absent = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (absent) {
          lua_pushvalue(L, -2);
          lua_pushvalue(L, -2);
          lua_rawset(L, flat);
        }
      }
      lua_pop(L, 1);
    }
    if (!lua_getmetatable(L, cur)) lua_pushnil(L);
    lua_remove(L, cur);
  }
  lua_pop(L, 1);
  // A miss goes to the class table itself: keys added there later are still found.
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "__index");
  lua_pushvalue(L, mt);
  lua_rawset(L, -3);
  lua_setmetatable(L, flat);
  return flat;
}

void setField(lua_State* L, int table, const char* key, int value_index) {
  lua_pushstring(L, key);
  lua_pushvalue(L, value_index);
  lua_rawset(L, table);
}

// [-0, +0, m] Makes (or refills) the peer variant of the class table at `mt`.
void buildPeerVariant(lua_State* L, int mt, int flat, const char* type_name) {
  lua_pushliteral(L, ".rr_peer");
  lua_rawget(L, mt);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
  } else {
    // Emptied and filled again, so objects that already use it see the new entries. Keys are
    // cleared one at a time: setting a field to nil during lua_next is allowed.
    const int old = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, old) != 0) {
      lua_pop(L, 1);
      lua_pushvalue(L, -1);
      lua_pushnil(L);
      lua_rawset(L, old);
    }
  }
  const int peer = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, mt) != 0) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, peer);
  }
  lua_pushliteral(L, "__index");
  lua_pushvalue(L, flat);
  lua_pushcclosure(L, slowIndex, 1);
  lua_rawset(L, peer);
  lua_pushliteral(L, "__newindex");
  lua_pushcfunction(L, newindexWrap);
  lua_rawset(L, peer);
  setField(L, peer, ".rr_peer", peer);
  lua_pushliteral(L, ".rr_variant");
  lua_pushboolean(L, 1);
  lua_rawset(L, peer);
  if (lua_getmetatable(L, mt)) lua_setmetatable(L, peer);
  // tolua++ knows it as the same type: registry[P] = type name, tolua_super[P] = T's bases
  // and T itself (so pushing the object again as T keeps the variant).
  lua_pushvalue(L, peer);
  lua_pushstring(L, type_name);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_pushliteral(L, "tolua_super");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    const int super = lua_gettop(L);
    lua_newtable(L);
    const int bases = lua_gettop(L);
    lua_pushvalue(L, mt);
    lua_rawget(L, super);
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      while (lua_next(L, -2) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, bases);
      }
    }
    lua_pop(L, 1);
    lua_pushstring(L, type_name);
    lua_pushboolean(L, 1);
    lua_rawset(L, bases);
    lua_pushvalue(L, peer);
    lua_pushvalue(L, bases);
    lua_rawset(L, super);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  setField(L, mt, ".rr_peer", peer);
  lua_pop(L, 1);
}

void refreshClass(lua_State* L, const char* type_name) {
  luaL_getmetatable(L, type_name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  const int mt = lua_gettop(L);
  captureToluaEvents(L, mt);
  bool has_properties = false;
  const int flat = pushFlat(L, mt, &has_properties);
  setField(L, mt, ".rr_flat", flat);
  lua_pushliteral(L, "__index");
  if (has_properties) {
    lua_pushvalue(L, flat);
    lua_pushcclosure(L, slowIndex, 1);
  } else {
    lua_pushvalue(L, flat);
  }
  lua_rawset(L, mt);
  lua_pushliteral(L, "__newindex");
  lua_pushcfunction(L, newindexWrap);
  lua_rawset(L, mt);
  buildPeerVariant(L, mt, flat, type_name);
  lua_settop(L, mt - 1);
}

// The index of peer variants and of classes with properties: the peer, the flattened table,
// then tolua++'s event (properties, numeric keys, anything else it knows).
int slowIndex(lua_State* L) {
  lua_settop(L, 2);
  if (lua_type(L, 1) == LUA_TUSERDATA) {
    lua_getfenv(L, 1);
    if (!lua_rawequal(L, -1, LUA_REGISTRYINDEX) && lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_gettable(L, -2);
      if (!lua_isnil(L, -1)) return 1;
    }
    lua_settop(L, 2);
  }
  if (lua_type(L, 2) == LUA_TSTRING) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_settop(L, 2);
  }
  if (g_tolua_index) return g_tolua_index(L);
  lua_pushnil(L);
  return 1;
}

int newindexWrap(lua_State* L) {
  lua_settop(L, 3);
  const int type = lua_type(L, 1);
  if (type == LUA_TUSERDATA) {
    if (g_tolua_newindex) {
      g_tolua_newindex(L);
    } else {
      lua_rawset(L, 1);
    }
    LuaMethodTables::usePeerVariant(L, 1);
    return 0;
  }
  if (type == LUA_TTABLE) {
    // A key added to a class table: a static variable's setter when the class has one, else
    // the key is stored in the table itself. (tolua++'s module event would next look for an
    // older __newindex up the chain, which in a class chain is this function again.)
    lua_pushliteral(L, ".set");
    lua_rawget(L, 1);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (lua_iscfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
      }
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    // A script extended a class: the flattened tables of it and its subclasses go stale.
    if (rawFieldIs(L, 1, ".rr_flat", LUA_TTABLE)) {
      markTableDirty(L, 1);
      LuaMethodTables::refresh(L);
    }
    return 0;
  }
  lua_rawset(L, 1);  // raises for anything that cannot be indexed
  return 0;
}

int setpeerWrap(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  lua_call(L, 2, 0);
  LuaMethodTables::usePeerVariant(L, 1);
  return 0;
}

}  // namespace

void LuaMethodTables::install(lua_State* L) {
  lua_getglobal(L, "tolua");
  if (lua_istable(L, -1)) {
    lua_pushliteral(L, "setpeer");
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != setpeerWrap) {
      lua_pushcclosure(L, setpeerWrap, 1);
      lua_pushliteral(L, "setpeer");
      lua_insert(L, -2);
      lua_rawset(L, -3);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  pushClasses(L);
  bool present = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!present) {
    lua_pushlightuserdata(L, const_cast<char*>(&kClassesKey));
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

void LuaMethodTables::track(lua_State* L, const char* type_name) {
  pushClasses(L);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    install(L);
    pushClasses(L);
  }
  lua_pushstring(L, type_name);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  changed(L, type_name);
}

void LuaMethodTables::changed(lua_State* L, const char* type_name) {
  luaL_getmetatable(L, type_name);
  if (lua_istable(L, -1)) markTableDirty(L, -1);
  lua_pop(L, 1);
}

void LuaMethodTables::changedAll(lua_State* L) {
  pushDirty(L);
  lua_pushliteral(L, "all");
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void LuaMethodTables::refresh(lua_State* L) {
  pushDirty(L);
  const int dirty = lua_gettop(L);
  lua_pushnil(L);
  const bool any = lua_next(L, dirty) != 0;
  if (any) lua_pop(L, 2);
  pushClasses(L);
  if (!any || !lua_istable(L, -1)) {
    lua_settop(L, dirty - 1);
    return;
  }
  const int classes = lua_gettop(L);
  lua_pushliteral(L, "all");
  lua_rawget(L, dirty);
  const bool all = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  // Only the classes whose chain holds a changed class table are built again.
  lua_pushnil(L);
  while (lua_next(L, classes) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) != LUA_TSTRING) continue;
    const char* type_name = lua_tostring(L, -1);
    luaL_getmetatable(L, type_name);
    const bool stale = lua_istable(L, -1) && (all || chainIsDirty(L, lua_gettop(L), dirty));
    lua_pop(L, 1);
    if (stale) refreshClass(L, type_name);
  }
  lua_settop(L, dirty - 1);
  lua_pushlightuserdata(L, const_cast<char*>(&kDirtyKey));
  lua_newtable(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

void LuaMethodTables::usePeerVariant(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return;
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  lua_getfenv(L, index);
  const bool no_peer = lua_rawequal(L, -1, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  if (no_peer || !lua_getmetatable(L, index)) return;
  const int mt = lua_gettop(L);
  if (!rawFieldIs(L, mt, ".rr_variant", LUA_TBOOLEAN)) {
    lua_pushliteral(L, ".rr_peer");
    lua_rawget(L, mt);
    if (lua_istable(L, -1)) {
      lua_setmetatable(L, index);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

}  // namespace engine
