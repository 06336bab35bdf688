// The script API reference and the editor annotations are written from the bindings' entries;
// every class a script can reach (in the global table or the engine namespace) and every
// function in its class table must appear in both, hand-written ones included.
#include "app/script_api.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include "engine/script/lua_api_catalog.h"
#include "engine/script/lua_api_writer.h"

namespace {

struct Reachable {
  std::string type_name;
  std::vector<std::string> functions;  // own entries of its class table
};

// [-0, +0, -] The classes of the table at `module` (absolute index): entries whose value is
// the registered class table of `prefix` + key.
void collect(lua_State* L, int module, const std::string& prefix, std::vector<Reachable>* out) {
  lua_pushnil(L);
  while (lua_next(L, module) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
      const std::string type = prefix + lua_tostring(L, -2);
      luaL_getmetatable(L, type.c_str());
      const bool is_class = lua_rawequal(L, -1, -2);
      lua_pop(L, 1);
      if (is_class) {
        Reachable r{type, {}};
        const int cls = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, cls) != 0) {
          if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) {
            const std::string name = lua_tostring(L, -2);
            if (name[0] != '.' && name.rfind("__", 0) != 0) r.functions.push_back(name);
          }
          lua_pop(L, 1);
        }
        out->push_back(std::move(r));
      }
    }
    lua_pop(L, 1);
  }
}

TEST(ScriptApi, EveryReachableClassAndFunctionIsInTheAnnotationsAndTheReference) {
  lua_State* L = app::openScriptApiState();
  ASSERT_NE(L, nullptr);
  std::vector<Reachable> reachable;
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  collect(L, lua_gettop(L), "", &reachable);
  lua_getglobal(L, "engine");
  ASSERT_TRUE(lua_istable(L, -1));
  collect(L, lua_gettop(L), "engine.", &reachable);
  lua_settop(L, 0);

  const engine::LuaApiWriter writer(engine::LuaApiCatalog::instance());
  std::ostringstream annotations, markdown;
  writer.writeAnnotations(annotations);
  writer.writeMarkdown(markdown);
  const std::string lua = annotations.str();
  const std::string md = markdown.str();

  std::set<std::string> seen;
  for (const Reachable& r : reachable) seen.insert(r.type_name);
  // The start-up groups and the engine's own classes are all there.
  for (const char* expected : {"TimerQuest", "VersionManager", "NetManager", "UserMsgAdapter",
                               "engine.Node", "engine.ResService", "engine.Data"})
    EXPECT_TRUE(seen.count(expected)) << expected;

  for (const Reachable& r : reachable) {
    SCOPED_TRACE(r.type_name);
    EXPECT_NE(lua.find("---@class " + r.type_name), std::string::npos);
    EXPECT_NE(md.find("## " + r.type_name + "\n"), std::string::npos);
    for (const std::string& f : r.functions) {
      const bool found = lua.find("function " + r.type_name + ":" + f + "(") != std::string::npos ||
                         lua.find("function " + r.type_name + "." + f + "(") != std::string::npos;
      EXPECT_TRUE(found) << f;
      EXPECT_TRUE(md.find(":" + f + "(") != std::string::npos ||
                  md.find("." + f + "(") != std::string::npos)
          << f;
    }
  }

  // Types come from the native signatures; inheritance is written; hand-written functions
  // carry their recorded signatures.
  EXPECT_NE(lua.find("---@class engine.Sprite : engine.Node\n"), std::string::npos);
  EXPECT_NE(lua.find("---@param arg1 boolean\nfunction engine.Node:setVisible(arg1) end"),
            std::string::npos);
  EXPECT_NE(lua.find("---@overload fun(self: engine.Node, arg1: engine.Vec2)\n"
                     "function engine.Node:setPosition(arg1, arg2) end"),
            std::string::npos);
  EXPECT_NE(lua.find("---@param callback function\n---@param url string\n"
                     "function VersionManager:GetVersionInfo(callback, url) end"),
            std::string::npos);
  EXPECT_NE(md.find("| `obj:getParent()` | none | engine.Node\\|nil |"), std::string::npos);
  EXPECT_NE(lua.find("function UserMsgAdapter.ReadFMT(format) end"), std::string::npos);
  app::closeScriptApiState(L);
}

}  // namespace
