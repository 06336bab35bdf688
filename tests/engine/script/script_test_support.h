// Shared helpers of the script tests: running a chunk and reading a global back as text.
#pragma once

#include <regex>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace scripttest {

// Runs a chunk in a protected call; "" on success, else the error message without the
// position the script runtime puts in front of it ("[string \"...\"]:1: ").
inline std::string runChunk(lua_State* L, const std::string& code) {
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    static const std::regex kPosition(R"(^\[string "[^\n]*"\]:\d+: )");
    return std::regex_replace(msg, kPosition, "", std::regex_constants::format_first_only);
  }
  return "";
}

// The global `name` as text: strings and numbers as they are, booleans as "true"/"false",
// anything else as its type name.
inline std::string globalText(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  const char* s = lua_tostring(L, -1);
  std::string v = s ? s
                    : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                           : luaL_typename(L, -1);
  lua_pop(L, 1);
  return v;
}

}  // namespace scripttest
