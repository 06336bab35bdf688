// The engine's script state with the network group registered, for the script-facing tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/script/script_engine.h"
#include "net/net_bindings.h"

namespace nettest {

inline lua_State* scriptState() {
  static lua_State* L = [] {
    lua_State* state = engine::ScriptEngine::getInstance()->getLuaState();
    register_all_net(state);
    return state;
  }();
  return L;
}

// Runs a chunk; false (with the message in *error) when it fails.
inline bool runLua(const std::string& code, std::string* error = nullptr) {
  lua_State* L = scriptState();
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    if (error) *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// Evaluates an expression and returns its text form via tostring().
inline std::string evalLua(const std::string& expression) {
  lua_State* L = scriptState();
  const std::string code = "return tostring(" + expression + ")";
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    std::string msg = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
    lua_pop(L, 1);
    return msg;
  }
  std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return out;
}

inline std::string hex(const unsigned char* bytes, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

inline std::string hex(const std::string& bytes) {
  return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace nettest
