/*
 * Connects native classes and functions to Lua through tolua++ and carries values and calls both
 * ways. Registration fills class tables, marks them changed in LuaMethodTables and records
 * signatures in LuaApiCatalog; closing the global module rebuilds the flattened tables. Calls from
 * scripts check self and arguments against metatables remembered per class, while calls into
 * scripts go by function handle through a protected call that logs errors. Opening or closing a
 * state advances a shared generation number, which invalidates the remembered metatables. A class
 * has to be mapped to its type name before its table is opened, or its functions miss the
 * catalogue.
 */
#include "engine/script/lua_binding.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "engine/base/log.h"
#include "engine/script/lua_api_catalog.h"
#include "engine/script/lua_method_tables.h"

namespace engine {
namespace {

// Registry keys (the addresses are the keys): the function-handle table, the message handler
// of protected calls.
const char kFunctionTableKey = 0;
const char kMessageHandlerKey = 0;
// Both counters are raised before use, so the first value handed out is 1 and 0 stays free to mean
// "no function" in the handle code. They are shared by all states.
int g_next_function_handle = 0;
int g_next_script_id = 0;

// Type map: run-time type -> type name, class name -> type name. Names are interned so the
// map can hand out stable pointers.
struct TypeMap {
  // A deque because appending does not move existing elements. With a vector, growth would move
  // short strings that store their text inside the object, and the pointers held by the two maps
  // would dangle.
  std::deque<std::string> names;
  std::unordered_map<std::type_index, const char*> by_type;
  // The keys are views without storage of their own, so they have to point at interned text.
  std::unordered_map<std::string_view, const char*> by_class;

  // The same text gives back the same pointer. The search is linear, which suits registration
  // rather than per-call work.
  const char* intern(const char* s) {
    for (const std::string& n : names)
      if (n == s) return n.c_str();
    names.emplace_back(s);
    return names.back().c_str();
  }
};

TypeMap& typeMap() {
  static TypeMap* map = new TypeMap;  // outlives every state; never destroyed
  return *map;
}

// [-0, +1, m] The weak table tolua++ keeps the script objects of `type_name`'s hierarchy in.
void pushUbox(lua_State* L, const char* type_name) {
  // The stack goes from [metatable] to [metatable, ubox], and removing the metatable leaves the
  // ubox alone on top.
  luaL_getmetatable(L, type_name);
  if (lua_istable(L, -1)) {
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return;
  }
  // Both ways of getting here leave one unwanted value, either a missing metatable or a missing
  // ubox, so one pop balances the stack. The registry's shared ubox is tried next; it may be nil
  // too, which is why callers test for a table.
  lua_pop(L, 1);
  lua_pushliteral(L, "tolua_ubox");
  lua_rawget(L, LUA_REGISTRYINDEX);
}

void pushFunctionTable(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kFunctionTableKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// Message handler of protectedCall: keeps the message, appends the traceback on a line of its
// own so the first line stays the error text.
int messageHandler(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    // luaL_callmeta pushes nothing when there is no __tostring, so the fallback text names the
    // type of the value at index 1, for example "(error object is a table value)".
    if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) {
      msg = lua_tostring(L, -1);
    } else {
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  // Level 1 leaves this handler out of the traceback. The "\nstack traceback:" that luaL_traceback
  // inserts is the mark callWithHandler splits on.
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// Expects the table on top of the stack; after the key and value are pushed it sits at -3. The raw
// set bypasses metamethods.
void setNumberField(lua_State* L, const char* key, double value) {
  lua_pushstring(L, key);
  lua_pushnumber(L, value);
  lua_rawset(L, -3);
}

// A stack index that stays valid while values are pushed above it (pseudo-indices unchanged).
int absoluteIndex(lua_State* L, int index) {
  // With five values on the stack, -1 becomes 5 and -2 becomes 4. Anything at or below
  // LUA_REGISTRYINDEX is a pseudo-index and does not depend on the top.
  return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// [-0, +0, -] Field `key` of the table at `index` as a number (0 when missing or not a number).
double numberField(lua_State* L, int index, const char* key, double missing) {
  lua_getfield(L, index, key);
  // A numeric string counts as a number here, so "12" reads as 12. The fallback is the caller's:
  // colour alpha passes 255, the other fields 0.
  double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : missing;
  lua_pop(L, 1);
  return v;
}

// Written as a negated comparison so that NaN, which fails every comparison, becomes 0 together
// with negatives. Fractions are cut off: 254.9 gives 254.
std::uint8_t byteOf(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v);
}

// Shared by all luaval_to_data calls, so the metatable of engine.Data is remembered between them.
LuaClassCheck g_data_check("engine.Data");

// Type name of the class table beginClass opened (for the API catalogue); null outside.
const char* g_open_class_type = nullptr;

// A script result as the integer native callers get: as luaval_to_int32 within 64 bits (wrapped
// to 32); beyond that (infinities included) saturated, so a huge result stays non-zero; NaN 0.
// A plain cast of those values is undefined.
int resultToInt(double d) {
  // NaN has to go first: it passes neither limit test below and would reach the cast.
  if (std::isnan(d)) return 0;
  // 9.2e18 lies just under 2^63, so whatever passes both limits fits a long long.
  if (d >= 9.2e18) return INT_MAX;
  if (d <= -9.2e18) return INT_MIN;
  // 4278255360 (0xFF00FF00) comes out as -16711936, the same 32 bits read as signed. The unsigned
  // steps make the wrap well defined.
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(
      static_cast<long long>(d))));
}

}  // namespace

// ---- state ----

void LuaBinding::openState(lua_State* L) {
  // Class checks remember metatables by address, and a new state may place a different metatable
  // at an old address. A new generation makes those entries stale.
  ++generation_;
  tolua_open(L);
  LuaMethodTables::install(L);
  pushFunctionTable(L);
  bool present = lua_istable(L, -1);
  lua_pop(L, 1);
  // An existing table is kept, so opening the same state again does not lose the functions already
  // referenced in it.
  if (!present) {
    lua_pushlightuserdata(L, const_cast<char*>(&kFunctionTableKey));
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

// Advanced here as well, because the addresses of the closing state's metatables may be reused
// once its memory is freed.
void LuaBinding::closeState(lua_State*) { ++generation_; }


// ---- modules and classes ----

void LuaBinding::openEngineModule(lua_State* L) {
  // The engine module is opened inside the global one, and closeEngineModule ends them in the
  // reverse order because each tolua_beginmodule leaves its table on the stack.
  openGlobalModule(L);
  tolua_module(L, "engine", 0);
  tolua_beginmodule(L, "engine");
}

void LuaBinding::closeEngineModule(lua_State* L) {
  tolua_endmodule(L);
  closeGlobalModule(L);
}

void LuaBinding::refreshMethodTables(lua_State* L) {
  LuaMethodTables::changedAll(L);
  LuaMethodTables::refresh(L);
}

// Just marks the class; the rebuild waits for the next refresh, such as the one in
// closeGlobalModule.
void LuaBinding::classChanged(lua_State* L, const char* type_name) {
  LuaMethodTables::changed(L, type_name);
}

void LuaBinding::openGlobalModule(lua_State* L) {
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
}

void LuaBinding::closeGlobalModule(lua_State* L) {
  tolua_endmodule(L);
  // A registration batch ends here: the flattened method tables are built again.
  LuaMethodTables::refresh(L);
}

void LuaBinding::declareClass(lua_State* L, const char* script_name, const char* type_name,
                              const char* base_type_name, lua_CFunction collector) {
  const char* base = base_type_name ? base_type_name : "";
  // Makes sure the base has a metatable before it is read below and linked by tolua_cclass, even
  // if the base has not been declared yet.
  if (*base) tolua_usertype(L, base);
  tolua_usertype(L, type_name);
  // collectNothing doubles as the sign that the caller has no collector of its own, so its address
  // is compared here.
  if (collector == collectNothing && *base) {
    // A class without an owner policy of its own inherits its base's collector, so an object
    // owned through the base keeps being destroyed the base's way.
    luaL_getmetatable(L, base);
    lua_pushliteral(L, ".collector");
    lua_rawget(L, -2);
    // A base that has no collector entry yet leaves collectNothing in place, so a base must be
    // declared before the classes that are to inherit its collector.
    if (lua_iscfunction(L, -1)) collector = lua_tocfunction(L, -1);
    lua_pop(L, 2);
  }
  // tolua++ frees objects of a class without a collector with free(); every class gets one.
  tolua_cclass(L, script_name, type_name, base, collector);
  LuaMethodTables::track(L, type_name);
  LuaApiCatalog::instance().declareClass(script_name, type_name, base);
}

void LuaBinding::beginClass(lua_State* L, const char* script_name) {
  tolua_beginmodule(L, script_name);
  // Found only if mapType has already linked this class name to a type. The single pointer tracks
  // one open class at a time: opening a second replaces the first, and endClass clears it rather
  // than restoring an outer one.
  g_open_class_type = typeNameOfClass(script_name);
  // Whatever goes into an opened class table (tolua_variable, tolua_function included) is
  // seen by the next rebuild.
  if (g_open_class_type) LuaMethodTables::changed(L, g_open_class_type);
}

// Has to pair with beginClass; while the pointer stays set, further addFunction calls are recorded
// under this class.
void LuaBinding::endClass(lua_State* L) {
  g_open_class_type = nullptr;
  tolua_endmodule(L);
}

void LuaBinding::addFunction(lua_State* L, const char* name, lua_CFunction function,
                             const char* signature) {
  // Goes into the table on top of the stack, the one the last tolua_beginmodule opened.
  tolua_function(L, name, function);
  if (g_open_class_type) {
    recordHandWritten(g_open_class_type, name, signature);
    LuaMethodTables::changed(L, g_open_class_type);
  } else {
    // Nothing is recorded in the catalogue on this path, since there is no type name to file the
    // function under.
    LuaMethodTables::changedAll(L);  // a table the layer does not know as a class
  }
}

void LuaBinding::recordHandWritten(const char* type_name, const char* name, const char* signature) {
  LuaApiFunction f;
  f.name = name;
  f.hand_written = true;
  // A missing signature is stored as empty, which the writer prints as taking and returning "any".
  f.signature = signature ? signature : "";
  // A signature written ".(...)" documents a function called with a dot, without self.
  if (!f.signature.empty() && f.signature[0] == '.') {
    // ".(x: number) -> boolean" is stored as "(x: number) -> boolean" with dot_call set, so the
    // parser sees the usual form starting with a parenthesis.
    f.dot_call = true;
    f.signature.erase(0, 1);
  }
  LuaApiCatalog::instance().addFunction(type_name, f);
}

bool LuaBinding::addToGlobalClass(lua_State* L, const char* class_name,
                                  std::initializer_list<LuaFunctionEntry> functions) {
  // Adds to a class that already exists as a global table. If there is none, the call returns
  // false with nothing registered and the stack as it was.
  lua_getglobal(L, class_name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  const char* type_name = typeNameOfClass(class_name);
  for (const LuaFunctionEntry& f : functions) {
    tolua_function(L, f.name, f.function);
    // An unmapped class is filed under its script name. The change mark below uses the same
    // fallback, so catalogue and method tables agree on the name.
    recordHandWritten(type_name ? type_name : class_name, f.name, f.signature);
  }
  LuaMethodTables::changed(L, type_name ? type_name : class_name);
  lua_pop(L, 1);
  // This runs outside a module batch, so no later closeGlobalModule can be counted on to rebuild
  // the tables.
  LuaMethodTables::refresh(L);
  return true;
}

bool LuaBinding::addToEngineClass(lua_State* L, const char* type_name,
                                  std::initializer_list<LuaFunctionEntry> functions) {
  // tolua++ keeps a class's metatable in the registry under its type name and uses that same table
  // as the class table, so functions put here are reachable from its objects.
  lua_pushstring(L, type_name);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  for (const LuaFunctionEntry& f : functions) {
    tolua_function(L, f.name, f.function);
    recordHandWritten(type_name, f.name, f.signature);
  }
  LuaMethodTables::changed(L, type_name);
  lua_pop(L, 1);
  LuaMethodTables::refresh(L);
  return true;
}

// ---- type map ----

const char* LuaBinding::typeNameOf(const std::type_info& type) {
  TypeMap& m = typeMap();
  auto it = m.by_type.find(std::type_index(type));
  return it == m.by_type.end() ? nullptr : it->second;
}

const char* LuaBinding::typeNameOfClass(const char* class_name) {
  // Checked first because building a string_view from a null pointer is undefined.
  if (!class_name) return nullptr;
  TypeMap& m = typeMap();
  auto it = m.by_class.find(std::string_view(class_name));
  return it == m.by_class.end() ? nullptr : it->second;
}

const char* LuaBinding::internName(const char* name) { return typeMap().intern(name); }

void LuaBinding::mapType(const std::type_info& type, const char* class_name,
                         const char* type_name) {
  TypeMap& m = typeMap();
  const char* t = m.intern(type_name);
  // Mapping a type again replaces its earlier name.
  m.by_type[std::type_index(type)] = t;
  // The class name is interned too, because the map keeps a view of it and the caller's string may
  // not live long enough. A null class name maps the run-time type alone.
  if (class_name) m.by_class[std::string_view(m.intern(class_name))] = t;
}

const char* LuaBinding::resolvePushType(const std::type_info* dynamic_type,
                                        const char* fallback) {
  // The run-time type comes first, so an object returned through a base pointer reaches scripts as
  // its derived class. An unmapped type falls back to the declared one, tried as a class name
  // ("Node" to "engine.Node" when so mapped) and then taken as a type name as it stands.
  if (dynamic_type) {
    if (const char* t = typeNameOf(*dynamic_type)) return t;
  }
  if (const char* t = typeNameOfClass(fallback)) return t;
  return fallback;
}

// ---- pushing ----

bool LuaBinding::pushUsertype(lua_State* L, void* object, const char* type_name) {
  // One value is left on the stack in all cases: the object, or nil when the result is false.
  luaL_getmetatable(L, type_name ? type_name : "");
  bool registered = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!registered) {
    // tolua++ would index a missing metatable.
    engine::log("[LUA ERROR] type '%s' is not registered; pushed nil", type_name ? type_name : "");
    lua_pushnil(L);
    return false;
  }
  tolua_pushusertype(L, object, type_name);
  // A null object is pushed as nil by tolua++, so there is no userdata whose class table could be
  // adjusted.
  if (lua_type(L, -1) != LUA_TUSERDATA) return false;
  // Pushed again as a more derived type, tolua++ gives the object that type's class table;
  // one that carries a peer needs the peer variant of it.
  LuaMethodTables::usePeerVariant(L, -1);
  return true;
}

// Looks the object up by address and creates nothing, so asking does not bring a script object
// into being.
bool LuaBinding::hasScriptObject(lua_State* L, void* object, const char* type_name) {
  pushUbox(L, type_name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushlightuserdata(L, object);
  lua_rawget(L, -2);
  bool present = !lua_isnil(L, -1);
  lua_pop(L, 2);
  return present;
}

int LuaBinding::nextScriptId() {
  if (++g_next_script_id <= 0) g_next_script_id = 1;
  return g_next_script_id;
}

// For a native object that goes away while scripts may still hold its userdata. The userdata
// survives with a null pointer, so a later method call on it raises "invalid 'cobj'" instead of
// reaching the old object.
void LuaBinding::detachObject(lua_State* L, void* object, const char* type_name) {
  if (!L || !object) return;
  pushUbox(L, type_name);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
      *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
      // Without this, a new object at the same address would be given the old userdata. The stack
      // is [ubox, userdata, key, nil], which puts the ubox at -4.
      lua_pushlightuserdata(L, object);
      lua_pushnil(L);
      lua_rawset(L, -4);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  // tolua_gc lists the objects Lua owns. Dropping the entry ends that ownership, so the later
  // collection of the userdata does not destroy the object.
  lua_pushliteral(L, "tolua_gc");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

// Called by a collector on the userdata at index 1 that held `object`. A collector may also be
// called by a script directly; the entries are cleared so that the later real collection, or
// a new object at the same address, does not find the old object again.
void LuaBinding::forgetCollected(lua_State* L, void* object) {
  if (lua_type(L, 1) == LUA_TUSERDATA) *static_cast<void**>(lua_touserdata(L, 1)) = nullptr;
  lua_pushliteral(L, "tolua_gc");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
  // The ubox is found through the userdata's own metatable here, as no type name is passed in.
  if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) return;
  lua_pushliteral(L, "tolua_ubox");
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
  }
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    // The entry is cleared only if it still holds this very userdata. A new object may already
    // live at the same address under another one, and its entry has to stay.
    bool same = lua_rawequal(L, -1, 1);
    lua_pop(L, 1);
    if (same) {
      lua_pushlightuserdata(L, object);
      lua_pushnil(L);
      lua_rawset(L, -3);
    }
  }
  // Removes the ubox, or whatever stood in its place, and the metatable.
  lua_pop(L, 2);
}

void* LuaBinding::collectorSelf(lua_State* L, const char* type_name) {
  tolua_Error err;
  // The collector must be called with the object alone: index 1 has to be of the type and index 2
  // has to be empty.
  if (!tolua_isusertype(L, 1, type_name, 0, &err) || !tolua_isnoobj(L, 2, &err)) {
    // tolua_error raises a Lua error and does not come back. Its "#f" prefix makes tolua++ add
    // which argument was wrong and which type it expected.
    tolua_error(L, "#ferror in function 'delete'.", &err);
    return nullptr;
  }
  void* self = tolua_tousertype(L, 1, nullptr);
  if (!self) tolua_error(L, "invalid 'self' in function 'delete'", nullptr);
  return self;
}

int LuaBinding::collectNothing(lua_State*) { return 0; }

void LuaBinding::printFinaliser(const char* class_name) {
  std::printf("luabindings: finalizing LUA object (%s)\n", class_name);
  std::fflush(stdout);
}

// ---- checking arguments ----

void* LuaBinding::lookupSlow(lua_State* L, int index, LuaClassCheck& check, bool* is_object,
                             tolua_Error* err) {
  *is_object = false;
  // A missing argument and an explicit nil part ways here: nil counts as a null object, a missing
  // one as no object, and `err` is left untouched for both.
  if (lua_isnoneornil(L, index)) {
    // tolua++ lets nil through as a null object.
    *is_object = lua_isnil(L, index);
    return nullptr;
  }
  // The full tolua++ check, which also accepts derived types. As each derived type has its own
  // metatable, one check may come to remember several.
  if (!tolua_isusertype(L, index, check.type_name_, 0, err)) return nullptr;
  *is_object = true;
  if (lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
    const void* mt = lua_topointer(L, -1);
    lua_pop(L, 1);
    // Entries from another generation are dropped before anything is added, otherwise old
    // addresses would become valid again under the new number.
    if (check.generation_ != generation_) {
      check.generation_ = generation_;
      check.count_ = 0;
      check.next_ = 0;
    }
    if (check.count_ < LuaClassCheck::kSlots) {
      check.metatables_[check.count_++] = mt;
    } else {
      // Once the slots are full they are overwritten in turn, starting at slot 0, so the oldest
      // entry goes first.
      check.metatables_[check.next_] = mt;
      check.next_ = (check.next_ + 1) % LuaClassCheck::kSlots;
    }
  }
  return tolua_tousertype(L, index, nullptr);
}

// Fast path: one metatable fetch and a comparison against the remembered ones.
static inline bool lookupCached(lua_State* L, int index, void** object, unsigned generation,
                                unsigned current, const void* const* slots, int count) {
  // A differing generation means the remembered addresses may belong to another state; the slow
  // path then starts the list afresh.
  if (lua_type(L, index) != LUA_TUSERDATA || generation != current) return false;
  if (!lua_getmetatable(L, index)) return false;
  const void* mt = lua_topointer(L, -1);
  lua_pop(L, 1);
  for (int i = 0; i < count; ++i) {
    // The same metatable means a type that has passed the full check before. The object pointer is
    // read straight from the userdata and may be null after detachObject.
    if (slots[i] == mt) {
      *object = *static_cast<void**>(lua_touserdata(L, index));
      return true;
    }
  }
  return false;
}

bool LuaBinding::isObject(lua_State* L, int index, LuaClassCheck& check, void** object) {
  *object = nullptr;
  if (lookupCached(L, index, object, check.generation_, generation_, check.metatables_,
                   check.count_))
    return true;
  // Unlike checkSelfRaw, nil is refused here, so callers see it as "not an object". A detached
  // object still gives true, with a null pointer.
  if (lua_isnoneornil(L, index)) return false;
  bool is_object = false;
  tolua_Error err;
  void* p = lookupSlow(L, index, check, &is_object, &err);
  if (!is_object) return false;
  *object = p;
  return true;
}

void* LuaBinding::checkSelfRaw(lua_State* L, LuaClassCheck& check, const char* binding,
                               bool manual) {
  void* p = nullptr;
  // Returns a non-null object or raises. For a method f, f() and f(5) end in the "ferror" text,
  // while f(nil) and a detached object end in "invalid 'cobj'".
  if (!lookupCached(L, 1, &p, check.generation_, generation_, check.metatables_, check.count_)) {
    bool is_object = false;
    tolua_Error err;
    // Zeroed so that a null type below shows that lookupSlow gave no detail, as happens when the
    // argument is missing.
    std::memset(&err, 0, sizeof err);
    p = lookupSlow(L, 1, check, &is_object, &err);
    if (!is_object) {
      if (manual) {
        char msg[320];
        std::snprintf(msg, sizeof msg, "#ferror in function '%s'.", binding);
        // tolua_error builds its text from these fields, so they are filled in as "argument 1
        // should have been this class".
        if (!err.type) {
          err.index = 1;
          err.array = 0;
          err.type = check.type_name_;
        }
        tolua_error(L, msg, &err);
      }
      raiseFerror(L, binding);
    }
  }
  if (!p) raiseInvalidCobj(L, binding);
  return p;
}

void LuaBinding::checkClassTable(lua_State* L, LuaClassCheck& check, const char* binding) {
  tolua_Error err;
  // For functions called as Class:fn(), where argument 1 has to be the class table itself and not
  // an object.
  if (!tolua_isusertable(L, 1, check.type_name_, 0, &err)) raiseFerror(L, binding);
}

// ---- failing a call ----

// Every raise goes through luaL_error, as tolua++'s own texts do, so that all binding errors
// carry the calling script's position the same way ("chunk:line: <text>").
int LuaBinding::raiseMessage(lua_State* L, const char* message) {
  // Passed through "%s" so that a percent sign in the message is not read as a format.
  return luaL_error(L, "%s", message);
}

int LuaBinding::raiseFerror(lua_State* L, const char* binding) {
  // luaL_error does not return; the int result lets callers write `return raiseFerror(...)` from a
  // lua_CFunction.
  return luaL_error(L, "ferror in function '%s'.", binding);
}

int LuaBinding::raiseInvalidCobj(lua_State* L, const char* binding) {
  return luaL_error(L, "invalid 'cobj' in function '%s'", binding);
}

int LuaBinding::wrongMemberArgs(lua_State* L, const char* function, int given, int expected,
                                const char* binding) {
  engine::log("%s has wrong number of arguments: %d, was expecting %d \n", function, given,
              expected);
  return raiseFerror(L, binding);
}

// Logs without raising: the 0 means no results, so the script carries on and reads nil.
int LuaBinding::logWrongCount(const char* function, int given, int expected) {
  engine::log("%s has wrong number of arguments: %d, was expecting %d \n", function, given,
              expected);
  return 0;
}

int LuaBinding::wrongStaticArgs(lua_State* L, const char* function, int given, int expected,
                                const char* binding) {
  engine::log("%s has wrong number of arguments: %d, was expecting %d\n", function, given,
              expected);
  return raiseFerror(L, binding);
}

int LuaBinding::raiseException(lua_State* L, const char* binding, const char* what) {
  return luaL_error(L, "%s: %s", binding, what);
}

// ---- script function handles ----

int LuaBinding::referenceFunction(lua_State* L, int index) {
  if (!lua_isfunction(L, index)) return 0;
  // Pushing the handle table shifts relative indices, so -1 would then name that table and not the
  // function.
  index = absoluteIndex(L, index);
  pushFunctionTable(L);
  // The table is missing when this state was not opened through openState, so it is opened here on
  // first use.
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    openState(L);
    pushFunctionTable(L);
  }
  if (++g_next_function_handle <= 0) g_next_function_handle = 1;
  int handle = g_next_function_handle;
  lua_pushvalue(L, index);
  // The function now stays alive until releaseFunction. Referencing the same function twice gives
  // two handles, each to be released on its own.
  lua_rawseti(L, -2, handle);
  lua_pop(L, 1);
  return handle;
}

// Pushes one value in all cases; an unknown or released handle, or a state without the table,
// gives nil.
void LuaBinding::pushFunction(lua_State* L, int handle) {
  pushFunctionTable(L);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, -1, handle);
  lua_remove(L, -2);
}

void LuaBinding::releaseFunction(lua_State* L, int handle) {
  if (handle <= 0) return;
  pushFunctionTable(L);
  if (lua_istable(L, -1)) {
    // Writing nil drops the reference, so Lua may collect the function once nothing else holds it.
    lua_pushnil(L);
    lua_rawseti(L, -2, handle);
  }
  lua_pop(L, 1);
}

// The handler is made once per state and kept in the registry: pushing a C function creates a
// closure, which per call would cost an allocation and garbage.
void LuaBinding::pushMessageHandler(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kMessageHandlerKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isfunction(L, -1)) return;
  lua_pop(L, 1);
  lua_pushcfunction(L, messageHandler);
  lua_pushlightuserdata(L, const_cast<char*>(&kMessageHandlerKey));
  // The copy goes into the registry and the original stays on the stack as the result.
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Keeps the name as a Lua string in the registry, so repeated lookups need not hash the C string
// again. A key has to belong to one name: the first name stored under it is used from then on.
void LuaBinding::getGlobalInterned(lua_State* L, const void* key, const char* name) {
  lua_pushlightuserdata(L, const_cast<void*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_isstring(L, -1)) {
    lua_pop(L, 1);
    lua_pushstring(L, name);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  // Replaces the name on top with the global's value, which is nil if there is no such global.
  lua_gettable(L, LUA_GLOBALSINDEX);
}

int LuaBinding::protectedCall(lua_State* L, int num_args, bool* ok) {
  if (ok) *ok = false;
  // With the top at 5 and two arguments, the function is at 3. The handler is inserted there and
  // moves the function to 4 and the arguments to 5 and 6.
  int func = lua_gettop(L) - num_args;
  if (func < 1 || !lua_checkstack(L, LUA_MINSTACK)) {
    engine::log("[LUA ERROR] %s", "stack overflow");
    if (func >= 1) lua_settop(L, func - 1);
    return 0;
  }
  pushMessageHandler(L);
  lua_insert(L, func);  // handler below the function
  return callWithHandler(L, func, num_args, ok);
}

// Expects the handler at index `handler` with the function and its arguments above it, and removes
// all of them whatever the outcome. A result of 0 may mean failure, nil, false or a real 0; `ok`
// tells failure apart.
int LuaBinding::callWithHandler(lua_State* L, int handler, int num_args, bool* ok,
                                bool* returned_true) {
  if (ok) *ok = false;
  if (returned_true) *returned_true = false;
  if (!lua_checkstack(L, LUA_MINSTACK)) {
    engine::log("[LUA ERROR] %s", "stack overflow");
    lua_settop(L, handler - 1);
    return 0;
  }
  // One result is requested, so a function that returns nothing yields nil and there is a value to
  // inspect at the top either way.
  int status = lua_pcall(L, num_args, 1, handler);
  int result = 0;
  if (status != 0) {
    const char* msg = lua_tostring(L, -1);
    std::string text = msg ? msg : "(error object is not a string)";
    // First line is the message; the traceback follows on its own log line.
    std::size_t cut = text.find("\nstack traceback:");
    // "chunk:3: boom\nstack traceback:..." is logged as "chunk:3: boom" and then from "stack
    // traceback:" on; the +1 skips the line break between them.
    if (cut != std::string::npos) {
      engine::log("[LUA ERROR] %s", text.substr(0, cut).c_str());
      engine::log("%s", text.c_str() + cut + 1);
    } else {
      engine::log("[LUA ERROR] %s", text.c_str());
    }
  } else {
    if (ok) *ok = true;
    // Stricter than the result: a script returning the number 1 gives result 1 but leaves this
    // false.
    if (returned_true) *returned_true = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    // Numeric strings pass as well, so a returned "7" gives 7.
    if (lua_isnumber(L, -1)) {
      result = resultToInt(lua_tonumber(L, -1));
    } else if (lua_isboolean(L, -1)) {
      result = lua_toboolean(L, -1) ? 1 : 0;
    }
  }
  lua_settop(L, handler - 1);
  return result;
}

int LuaBinding::executeFunction(lua_State* L, int handle, int num_args) {
  pushFunction(L, handle);
  if (!lua_isfunction(L, -1)) {
    engine::log("[LUA ERROR] function refid '%d' does not reference a Lua function", handle);
    // The arguments go too, so the caller's stack ends up the same as after a call that ran.
    lua_pop(L, 1 + num_args);
    return 0;
  }
  // The arguments were pushed before the function, so [a, b, f] is turned into [f, a, b], the
  // order lua_pcall needs.
  if (num_args > 0) lua_insert(L, -(num_args + 1));
  return protectedCall(L, num_args);
}

// ---- conversions ----

bool luaval_to_number(lua_State* L, int index, double* out, const char*) {
  // Accepts numeric strings such as "3.5". On failure `out` is left as it was.
  if (!L || !lua_isnumber(L, index)) return false;
  *out = lua_tonumber(L, index);
  return true;
}

bool luaval_to_float(lua_State* L, int index, float* out, const char* function) {
  double d;
  if (!luaval_to_number(L, index, &d, function)) return false;
  *out = static_cast<float>(d);
  return true;
}

bool luaval_to_int32(lua_State* L, int index, int* out, const char* function) {
  double d;
  // NaN and infinities are refused here, whereas resultToInt turns them into numbers.
  if (!luaval_to_number(L, index, &d, function) || !std::isfinite(d)) return false;
  // Through 64 bits, then wrapped to 32, as scripts writing 0xFF00FF00 expect.
  long long wide;
  // The limits keep the cast defined, but the wrap still follows: 1e19 saturates to 2^63-1 and
  // ends as -1, and -1e19 ends as 0.
  if (d >= 9.2e18)
    wide = 0x7FFFFFFFFFFFFFFFLL;
  else if (d <= -9.2e18)
    wide = -0x7FFFFFFFFFFFFFFFLL - 1;
  else
    wide = static_cast<long long>(d);
  *out = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
  return true;
}

bool luaval_to_uint32(lua_State* L, int index, unsigned int* out, const char* function) {
  int v;
  // The round trip through int keeps the bits: 3000000000 turns negative and comes back as
  // 3000000000, and -1 becomes 4294967295.
  if (!luaval_to_int32(L, index, &v, function)) return false;
  *out = static_cast<unsigned int>(v);
  return true;
}

bool luaval_to_boolean(lua_State* L, int index, bool* out, const char*) {
  if (!L) return false;
  // Nil reads as false, but a missing argument is not nil to Lua and fails below, as do numbers
  // and strings.
  if (lua_isnil(L, index)) {
    *out = false;
    return true;
  }
  if (!lua_isboolean(L, index)) return false;
  *out = lua_toboolean(L, index) != 0;
  return true;
}

bool luaval_to_std_string(lua_State* L, int index, std::string* out, const char*) {
  if (!L) return false;
  if (lua_isnil(L, index)) {
    out->clear();
    return true;
  }
  if (!lua_isstring(L, index)) return false;
  std::size_t len = 0;
  // Takes the length along so that embedded zero bytes survive. A number is converted to a string
  // in place on the stack.
  const char* s = lua_tolstring(L, index, &len);
  out->assign(s, len);
  return true;
}

// The pointer belongs to the Lua string, so it is valid only while that value stays on the stack
// or is otherwise referenced. Callers that keep the text need luaval_to_std_string.
bool luaval_to_cstring(lua_State* L, int index, const char** out, const char*) {
  if (!L) return false;
  if (lua_isnil(L, index)) {
    *out = "";
    return true;
  }
  if (!lua_isstring(L, index)) return false;
  *out = lua_tostring(L, index);
  return true;
}

bool luaval_to_vec2(lua_State* L, int index, Vec2* out, const char*) {
  if (!L || !lua_istable(L, index)) return false;
  index = absoluteIndex(L, index);
  // Missing or non-numeric fields become 0, so an empty table converts to (0, 0) rather than
  // failing.
  out->x = static_cast<float>(numberField(L, index, "x", 0));
  out->y = static_cast<float>(numberField(L, index, "y", 0));
  return true;
}

bool luaval_to_size(lua_State* L, int index, Size* out, const char*) {
  if (!L || !lua_istable(L, index)) return false;
  index = absoluteIndex(L, index);
  out->width = static_cast<float>(numberField(L, index, "width", 0));
  out->height = static_cast<float>(numberField(L, index, "height", 0));
  return true;
}

bool luaval_to_color3b(lua_State* L, int index, Color3B* out, const char*) {
  if (!L || !lua_istable(L, index)) return false;
  index = absoluteIndex(L, index);
  out->r = byteOf(numberField(L, index, "r", 0));
  out->g = byteOf(numberField(L, index, "g", 0));
  out->b = byteOf(numberField(L, index, "b", 0));
  return true;
}

bool luaval_to_color4b(lua_State* L, int index, Color4B* out, const char*) {
  if (!L || !lua_istable(L, index)) return false;
  index = absoluteIndex(L, index);
  out->r = byteOf(numberField(L, index, "r", 0));
  out->g = byteOf(numberField(L, index, "g", 0));
  out->b = byteOf(numberField(L, index, "b", 0));
  // A table without alpha, such as a Color3B one, reads as fully opaque.
  out->a = byteOf(numberField(L, index, "a", 255));
  return true;
}

// On success the caller holds a new handle and has to give it to releaseFunction, or the function
// stays referenced.
bool luaval_to_function(lua_State* L, int index, int* handle, const char*) {
  if (!L || !lua_isfunction(L, index)) return false;
  *handle = LuaBinding::referenceFunction(L, index);
  return *handle != 0;
}

bool luaval_to_data(lua_State* L, int index, Data** out, const char* function) {
  return luaval_to_object(L, index, g_data_check, out, function);
}

void vec2_to_luaval(lua_State* L, const Vec2& v) {
  lua_createtable(L, 0, 2);
  setNumberField(L, "x", v.x);
  setNumberField(L, "y", v.y);
}

void size_to_luaval(lua_State* L, const Size& s) {
  lua_createtable(L, 0, 2);
  setNumberField(L, "width", s.width);
  setNumberField(L, "height", s.height);
}

void color3b_to_luaval(lua_State* L, const Color3B& c) {
  lua_createtable(L, 0, 3);
  setNumberField(L, "r", c.r);
  setNumberField(L, "g", c.g);
  setNumberField(L, "b", c.b);
}

void color4b_to_luaval(lua_State* L, const Color4B& c) {
  lua_createtable(L, 0, 4);
  setNumberField(L, "r", c.r);
  setNumberField(L, "g", c.g);
  setNumberField(L, "b", c.b);
  setNumberField(L, "a", c.a);
}

void data_to_luaval(lua_State* L, Data&& data) {
  // Moved into a heap object because the script's userdata outlives this call.
  LuaBinding::pushOwned(L, new Data(std::move(data)), "engine.Data");
}

// ---- the declarative form ----

namespace luabind {

EntryInfo* pushEntry(lua_State* L, int table_index, const char* type_name, const char* group,
                        const char* class_name, const char* name, FunctionKind kind,
                        const Form* forms, int form_count) {
  // Fixed before the pushes below, which would shift a relative index.
  table_index = absoluteIndex(L, table_index);
  lua_pushstring(L, name);
  // The entry lives in memory owned by Lua and is kept alive as the closure's upvalue, so the
  // returned pointer is good for as long as the closure is.
  void* block = lua_newuserdata(L, sizeof(EntryInfo));
  // Type names are interned by the type map, so the check's pointer outlives the state.
  const char* interned = LuaBinding::typeNameOfClass(class_name);
  // The pointer found by class name is used only if its text equals type_name; otherwise the
  // slower interning search supplies one.
  auto* info = new (block) EntryInfo(interned && std::strcmp(interned, type_name) == 0
                                            ? interned
                                            : LuaBinding::internName(type_name));
  // Stored as a pointer, so the name has to outlive the entry; string literals do.
  info->name = name;
  // Group "x", class "Node" and name "getName" give "lua_x_Node_getName", the name used in the
  // error texts. Longer names are cut to the buffer.
  std::snprintf(info->binding, sizeof info->binding, "lua_%s_%s_%s", group, class_name, name);
  info->kind = kind;
  info->static_count_line = kind == FunctionKind::kStatic;
  info->form_count = form_count < EntryInfo::kMaxForms ? form_count : EntryInfo::kMaxForms;
  for (int i = 0; i < info->form_count; ++i) info->forms[i] = forms[i];
  // One form that brings its own C function is bound directly and skips the search in dispatch.
  const bool single = info->form_count == 1 && info->forms[0].single;
  lua_pushcclosure(L, single ? info->forms[0].single : dispatch, 1);
  lua_rawset(L, table_index);
  LuaBinding::classChanged(L, type_name);
  return info;
}

int dispatch(lua_State* L) {
  auto* info = static_cast<EntryInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Self or the class table at index 1 is not counted.
  const int argc = lua_gettop(L) - 1;
  void* self = checkEntrySelf(L, *info);
  for (int i = 0; i < info->form_count; ++i) {
    const Form& form = info->forms[i];
    // Forms are told apart by argument count alone, and the first match wins; argument types play
    // no part in the choice.
    if (form.argc == argc) {
      // Read before the call so that callWentThrough can tell whether a conversion failed during
      // it.
      const unsigned failures = info->failed_calls;
      const int results = form.invoke(L, self, form, *info);
      callWentThrough(*info, failures);
      return results;
    }
  }
  return wrongEntryCount(L, *info, argc);
}

int wrongEntryCount(lua_State* L, EntryInfo& info, int argc) {
  // Only the first form's count is reported: with forms of 1 and 3 arguments, a call with 2 logs
  // "2, was expecting 1".
  const int expected = info.form_count > 0 ? info.forms[0].argc : 0;
  if (info.static_count_line)
    engine::log("%s has wrong number of arguments: %d, was expecting %d\n", info.name, argc,
                expected);
  else
    engine::log("%s has wrong number of arguments: %d, was expecting %d \n", info.name, argc,
                expected);
  if (!info.raise_on_wrong_count) return 0;
  return LuaBinding::raiseFerror(L, info.binding);
}

void reportConversionFailure(EntryInfo& info, int index, const char* type) {
  // Counted before the logging switch is looked at, so failures are noticed by dispatch even when
  // they are not logged.
  ++info.failed_calls;
  if (!LuaBinding::logsConversionFailures()) return;
  info.conversion_failures.fail("%s: argument #%d does not convert to %s; call ignored",
                                info.binding, index, type);
}

int raiseCallException(lua_State* L, EntryInfo& info, const char* what) {
  return luaL_error(L, "%s: %s", info.binding, what);
}

}  // namespace luabind

}  // namespace engine
