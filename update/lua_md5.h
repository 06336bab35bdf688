// The script function md5(text): 32 upper-case hexadecimal digits of the MD5 of its string
// argument (up to the first NUL byte; empty text gives 32 zeros). A number argument is hashed
// as its text; any other argument yields "".
#pragma once

struct lua_State;

// Registers the global md5 in the given state. The script host calls it while it initialises
// its state. [-0, +0, m]
extern "C" int luaopen_md5(lua_State* L);
