// LuaMethodTables: flattened per-class method tables, so that `obj:method()` costs one table
// hit instead of tolua++'s index event (about ten calls into the script runtime per lookup).
//
// For every class the binding layer declared in a state:
//
//   class table mt_T (tolua++'s metatable of T's objects; the type identity)
//     __index    = flat_T       a plain table: the string-keyed entries of mt_T and of every
//                               base up the chain (the nearest class wins), without tolua++'s
//                               private "." keys; its own metatable sends a miss to mt_T, so
//                               a key added to a class table later is still found (slowly)
//     __newindex = our wrapper  tolua++'s event, then: a peer created on an object switches it
//                               to P_T; a key added to a class table rebuilds the tables
//   P_T ("peer variant")        a copy of mt_T for objects that carry a peer table (tolua.setpeer,
//                               or a field set on the object); known to tolua++ as the same
//                               type (registry[P_T] = type name, tolua_super[P_T] = T's bases
//                               and T), with __index = the slow index below
//
// The slow index keeps today's order: the peer first (so a peer field shadows a method of the
// same name, as before), then flat_T, then tolua++'s own event (properties, numeric keys).
// Classes with properties (".get" or ".geti" anywhere in their chain) use the slow index for
// every object. An object pushed again as a more derived type keeps its peer variant (the
// binding layer's push checks).
//
// The binding layer records which class tables it changes (a class declared, a function added);
// when it finishes a registration batch (closing a module, a hand-written addition group, an
// extending LuaClassBinder) the classes with a changed class in their chain are rebuilt
// (refresh), and so are they when a script adds a key to a class table through __newindex. A script
// that overwrites a function already present in a class table (`engine.Node.setVisible = f`)
// bypasses __newindex: call refresh (LuaBinding::refreshMethodTables) after such a patch.
//
// Main thread only.
#pragma once

extern "C" {
#include <lua.h>
}

namespace engine {

class LuaMethodTables {
 public:
  // [-0, +0, m] Wraps tolua.setpeer so a peer given by a script switches the object to its
  // class's peer variant. Called by LuaBinding::openState after tolua_open.
  static void install(lua_State* L);
  // [-0, +0, m] Records `type_name` as a class of this state (LuaBinding::declareClass).
  static void track(lua_State* L, const char* type_name);
  // [-0, +0, m] The class table of `type_name` changed (a function was added or replaced);
  // changedAll: any class may have.
  static void changed(lua_State* L, const char* type_name);
  static void changedAll(lua_State* L);
  // [-0, +0, m] Rebuilds the flattened tables of the tracked classes that have a changed class
  // in their chain (nothing when nothing changed).
  static void refresh(lua_State* L);
  // [-0, +0, m] The userdata at `index` carries a peer table: gives it its class's peer variant
  // (no-op for anything else or when it has one already).
  static void usePeerVariant(lua_State* L, int index);
};

}  // namespace engine
