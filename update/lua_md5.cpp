/*
 * Exposes the MD5 helpers to Lua as a global function that turns its argument into hex text.
 */
#include "update/lua_md5.h"

#include <cstring>
#include <string>

extern "C" {
#include <lua.h>
}

#include "update/md5.h"

namespace {

// [-0, +1, m]
int md5Function(lua_State* L) {
  if (!lua_isstring(L, 1)) {
    lua_pushstring(L, "");
    return 1;
  }
  // Converts a number argument to a string in its stack slot.
  const char* text = lua_tostring(L, 1);
  unsigned char digest[16];
  update::MD5_buffer(digest, text, std::strlen(text));
  std::string hex;
  update::MD52String(hex, digest);
  lua_pushlstring(L, hex.data(), hex.size());
  return 1;
}

}  // namespace

extern "C" int luaopen_md5(lua_State* L) {
  lua_pushcfunction(L, md5Function);
  // Pops the function, leaving the stack balanced.
  lua_setglobal(L, "md5");
  return 0;
}
