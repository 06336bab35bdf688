// LuaBinding: the one layer through which native classes are published to the scripts (tolua++
// on LuaJIT). Every directory binds its own classes with it; the engine binds only engine types.
//
// Shape of the script side:
//   - a class has a script name ("Node"), a type name ("engine.Node" for the engine and GUI
//     groups, the bare class name for the system and network groups) and a base type name;
//     the class table is the tolua++ metatable of its objects, reached through the engine
//     namespace table `engine` or through the global table;
//   - the type map records every registered class twice, under typeid(T) and under its class
//     name, so that pushObject/pushRef give an object its most derived registered type;
//   - objects of reference-counted classes (Ref) are pushed with reference tracking: the first
//     push retains the object, collection releases it;
//   - objects a script creates with `new` from a system-group class are deleted when collected,
//     and the collector prints "luabindings: finalizing LUA object (<class>)".
//
// Pointer convention: tolua++ stores one void* per object. A bound class must reach its bound
// bases (and Ref) at offset 0, as single inheritance gives, so that every binding may cast the
// stored pointer to the class it expects.
//
// Binding a class: one entry per script function, in the declarative form of
// engine/script/lua_class_binder.h (included below). Register bases before derived classes, so
// the base links and tolua++'s "is a" table are complete:
//
//   int register_node(lua_State* L) {
//     engine::LuaBinding::openEngineModule(L);
//     engine::LuaClassBinder<engine::Node>(L, "engine", "Node", "engine.Node", "engine.Ref")
//         .function("create", &engine::Node::create)
//         .method("setVisible", &engine::Node::setVisible)
//         .method("isVisible", &engine::Node::isVisible)
//         .method("setPosition", engine::luaOverload<float, float>(&engine::Node::setPosition),
//                 engine::luaOverload<const engine::Vec2&>(&engine::Node::setPosition));
//     engine::LuaBinding::closeEngineModule(L);
//     return 1;
//   }
//
// That gives "lua_engine_Node_setVisible" with the generated binding's checks, conversions and
// texts (see lua_class_binder.h for the steps and the types an entry can take). A binding that
// does what no entry can say is a plain lua_CFunction, added with LuaClassBinder::raw or
// addFunction and written with the helpers below:
//
//   static engine::LuaClassCheck g_node_check("engine.Node");
//
//   static int lua_engine_Node_getPosition(lua_State* L) {
//     auto* cobj = engine::LuaBinding::checkSelfManual<engine::Node>(L, g_node_check,
//                                                                    "lua_engine_Node_getPosition");
//     int argc = engine::LuaBinding::argCount(L);
//     if (argc == 0) { ...push two numbers...; return 2; }
//     return engine::LuaBinding::wrongMemberArgs(L, "getPosition", argc, 0,
//                                                "lua_engine_Node_getPosition");
//   }
//
// See engine/script/lua_engine_auto.cpp for the engine's own classes (Node, Scene, Director,
// Scheduler, FileUtils, Data) bound this way.
//
// Errors: a binding raises script errors only through the helpers below, with the system's
// fixed texts; like tolua++'s own, they go through luaL_error, so the script sees them after
// the calling line's position ("main.lua:12: ferror in function '...'."). No C++ exception may
// leave a binding: wrap bodies that can throw in protect(). Each helper carries the Lua
// manual's stack-effect tag [-o, +p, x].
//
// Groups that live above engine/ publish their classes on the host's state through
// ScriptEngine::addStateInitializer (or from start-up code once the state exists).
//
// Main thread only (the thread that runs the scripts).
#pragma once

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <type_traits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include "engine/base/color.h"
#include "engine/base/data.h"
#include "engine/base/ref.h"
#include "engine/math/size.h"
#include "engine/math/vec2.h"

namespace engine {

// A class check for one class, cached: the metatables that once passed tolua++'s full
// "is a" check for this type are remembered, so the next call is one pointer comparison.
// Declare one per class with static storage:
//   static engine::LuaClassCheck g_node_check("engine.Node");
class LuaClassCheck {
 public:
  explicit constexpr LuaClassCheck(const char* type_name) : type_name_(type_name) {}
  const char* typeName() const { return type_name_; }

 private:
  friend class LuaBinding;
  // Enough for a base class checked against many derived classes' metatables.
  static constexpr int kSlots = 16;
  const char* type_name_;
  unsigned generation_ = 0;  // LuaBinding's state generation the slots belong to
  int count_ = 0;
  int next_ = 0;  // slot replaced next when all are taken
  const void* metatables_[kSlots] = {};
};

// What collecting a script-held object does.
enum class LuaCollect {
  kAuto,           // Ref-derived classes: kRelease; any other class: kNothing
  kRelease,        // Ref::release (reference tracking)
  kDelete,         // delete the native object
  kDeleteAndLog,   // system group: print the finaliser line, then delete
  kNothing,        // the native side owns the object (singletons, borrowed objects)
};

struct LuaFunctionEntry {
  const char* name;
  lua_CFunction function;
  // For the API reference: "(name: type, ...) -> result types"; null when not documented.
  const char* signature = nullptr;
};

class LuaBinding {
 public:
  // ---- state ----

  // [-0, +0, m] Prepares a state for the binding layer (tolua++ and the function-handle table).
  // ScriptEngine does it for its state; a test that creates its own state does it too.
  static void openState(lua_State* L);
  // [-0, +0, -] Call before lua_close of such a state: cached class checks are dropped.
  static void closeState(lua_State* L);

  // ---- modules and classes ----

  // [-0, +2, m] Makes the engine namespace table `engine` (created when missing) the current
  // module for registerClass/beginClass. Pair with closeEngineModule.
  static void openEngineModule(lua_State* L);
  // [-2, +0, -]
  static void closeEngineModule(lua_State* L);
  // [-0, +1, m] Makes the global table the current module. Pair with closeGlobalModule.
  static void openGlobalModule(lua_State* L);
  // [-1, +0, m] Also rebuilds the flattened method tables.
  static void closeGlobalModule(lua_State* L);
  // [-0, +0, m] Rebuilds the flattened method tables by hand: after code outside the binding
  // layer changed class tables (tolua_function, or a script overwriting a bound function).
  static void refreshMethodTables(lua_State* L);
  // [-0, +0, m] Records that the class table of `type_name` changed; the next registration
  // batch's end rebuilds the method tables that depend on it.
  static void classChanged(lua_State* L, const char* type_name);

  // [-0, +0, m] Declares a class in the current module: its type and base link, its class
  // table under `script_name`, its collector, and the type-map entries (typeid(T) and
  // `script_name`) naming `type_name`. `base_type_name` may be null or "" for no base.
  template <class T>
  static void registerClass(lua_State* L, const char* script_name, const char* type_name,
                            const char* base_type_name, LuaCollect collect = LuaCollect::kAuto);
  // [-0, +1, m] Opens the class table `script_name` of the current module for addFunction.
  static void beginClass(lua_State* L, const char* script_name);
  // [-0, +0, m] Adds (or replaces) a function of the open class table. `signature` documents a
  // hand-written function for the API reference: "(name: type, ...) -> result types", or
  // ".(...) -> ..." for a function called on the class with a dot (no self).
  static void addFunction(lua_State* L, const char* name, lua_CFunction function,
                          const char* signature = nullptr);
  // [-1, +0, -]
  static void endClass(lua_State* L);

  // Hand-written additions. [-0, +0, m] Looks the class table up (the global table's field
  // `class_name` for the system and network groups; the registry's table of type names for
  // the engine and GUI groups) and, only when it is a table, adds the functions to it,
  // replacing generated ones of the same names. Returns whether the table existed.
  static bool addToGlobalClass(lua_State* L, const char* class_name,
                               std::initializer_list<LuaFunctionEntry> functions);
  static bool addToEngineClass(lua_State* L, const char* type_name,
                               std::initializer_list<LuaFunctionEntry> functions);

  // ---- type map ----

  // The registered type name of a run-time type, or null.
  static const char* typeNameOf(const std::type_info& type);
  // The type name registered for a class name ("Node" -> "engine.Node"), or null.
  static const char* typeNameOfClass(const char* class_name);
  // A copy of `name` that lives as long as the process (the type map's names).
  static const char* internName(const char* name);
  // Records a type-map entry by hand (registerClass does it for its class).
  static void mapType(const std::type_info& type, const char* class_name, const char* type_name);

  // ---- pushing objects ----

  // [-0, +1, m] Pushes `object` with its most derived registered type; `type_name` (a type name
  // or a class name) is used when the run-time type is not registered. Null pushes nil.
  // The script does not own the object.
  template <class T>
  static void pushObject(lua_State* L, T* object, const char* type_name);
  // [-0, +1, m] The same for a Ref, with reference tracking: the first push retains the object
  // and registers it with the collector, which releases it.
  template <class T>
  static void pushRef(lua_State* L, T* object, const char* type_name);
  // [-0, +1, m] The `new` of a Ref class: hands the creator's reference of a freshly created
  // object to the autorelease pool and pushes it with reference tracking.
  template <class T>
  static void pushNewRef(lua_State* L, T* created, const char* type_name) {
    if (created) created->autorelease();
    pushRef(L, created, type_name);
  }
  // [-0, +1, m] Pushes an object the script now owns (created by a `new` or `create` binding)
  // and registers it with the collector of its class (kDelete / kDeleteAndLog / kRelease).
  template <class T>
  static void pushOwned(lua_State* L, T* object, const char* type_name);

  // [-0, +0, -] Cuts a native object loose from its script object (the native object is being
  // destroyed elsewhere): the script object then holds null, so calls on it raise "invalid
  // 'cobj' ...", and collecting it does nothing. `type_name` is any type of its hierarchy.
  static void detachObject(lua_State* L, void* object, const char* type_name);

  // ---- checking arguments ----

  // [-0, +0, v] Argument 1 of a generated member binding: the object of `check`'s class.
  // Not such an object: raises "ferror in function '<binding>'."; a null object (nil, or one
  // whose native object is gone): raises "invalid 'cobj' in function '<binding>'".
  template <class T>
  static T* checkSelf(lua_State* L, LuaClassCheck& check, const char* binding) {
    if (void* p = cachedSelf(L, check)) return static_cast<T*>(p);
    return static_cast<T*>(checkSelfRaw(L, check, binding, false));
  }
  // [-0, +0, v] The same for hand-written bindings: the first error is tolua++'s
  // "#ferror in function '<binding>'." form, which adds the argument's position and type.
  template <class T>
  static T* checkSelfManual(lua_State* L, LuaClassCheck& check, const char* binding) {
    if (void* p = cachedSelf(L, check)) return static_cast<T*>(p);
    return static_cast<T*>(checkSelfRaw(L, check, binding, true));
  }
  // [-0, +(0|1), v] checkSelfManual when `manual`, else checkSelf, for a binding that has
  // taken its argument count already, reads its arguments by positive index and returns its
  // results from the top: the metatable fetched for the comparison may be left above the
  // arguments (the values below a C function's results go with its frame; it takes one of
  // the LUA_MINSTACK slots), which saves the call that pops it.
  static void* checkSelfKeepingTop(lua_State* L, LuaClassCheck& check, const char* binding,
                                   bool manual) {
    if (check.generation_ == generation_ && lua_getmetatable(L, 1)) {
      const void* mt = lua_topointer(L, -1);
      for (int i = 0; i < check.count_; ++i) {
        if (check.metatables_[i] == mt) {
          void* block = lua_touserdata(L, 1);
          if (void* p = block ? *static_cast<void**>(block) : nullptr) return p;
          break;
        }
      }
    }
    return checkSelfRaw(L, check, binding, manual);
  }
  // [-0, +0, -] Whether the value at `index` is an object of `check`'s class (nil is not).
  // OUT: object (null unless true)
  static bool isObject(lua_State* L, int index, LuaClassCheck& check, void** object);
  // [-0, +0, v] Argument 1 of a static binding must be the class table of `check`'s class;
  // otherwise raises "ferror in function '<binding>'.".
  static void checkClassTable(lua_State* L, LuaClassCheck& check, const char* binding);

  // ---- failing a call ----

  // [-0, +0, v] Raises "ferror in function '<binding>'.". Never returns.
  static int raiseFerror(lua_State* L, const char* binding);
  // [-0, +0, v] Raises "invalid 'cobj' in function '<binding>'". Never returns.
  static int raiseInvalidCobj(lua_State* L, const char* binding);
  // Whether an entry of the declarative form logs an argument that does not convert
  // ("<binding>: argument #<n> does not convert to <type>; call ignored", once per burst).
  // Off by default: such a call ends silently, as the scripts were written against; a
  // developer build turns it on to find calls that do nothing.
  static void setLogConversionFailures(bool on) { log_conversion_failures_ = on; }
  static bool logsConversionFailures() { return log_conversion_failures_; }

  // [-0, +0, -] The number of arguments after the first (self, or the class table of a
  // static binding): the count a binding's forms are chosen by.
  static int argCount(lua_State* L) { return lua_gettop(L) - 1; }
  // [-0, +0, v] A member binding given a count no form accepts: logs
  // "<function> has wrong number of arguments: <given>, was expecting <expected> \n" and raises
  // the ferror error. Never returns.
  static int wrongMemberArgs(lua_State* L, const char* function, int given, int expected,
                             const char* binding);
  // [-0, +0, -] The member wrong-number line alone, for hand-written bindings that only log a
  // wrong count. Returns 0 (no results).
  static int logWrongCount(const char* function, int given, int expected);
  // [-0, +0, v] The same for static bindings; the log line has no blank before the break:
  // "<function> has wrong number of arguments: <given>, was expecting <expected>\n".
  static int wrongStaticArgs(lua_State* L, const char* function, int given, int expected,
                             const char* binding);
  // [-0, +0, v] Raises `message` as a script error, verbatim. Never returns.
  static int raiseMessage(lua_State* L, const char* message);

  // [-0, +p, v] Runs `body` (returning the binding's result count); a std::exception it throws
  // becomes the script error "<binding>: <what>" instead of crossing into Lua. Script errors
  // raised inside `body` pass through untouched.
  template <class F>
  static int protect(lua_State* L, const char* binding, F&& body);

  // ---- script function handles ----

  // [-0, +0, m] Stores the function at `index` in the state's function registry and returns its
  // handle (> 0); 0 when the value is not a function. Handles are never reused.
  static int referenceFunction(lua_State* L, int index);
  // [-0, +1, -] Pushes the function of `handle` (nil when unknown or released).
  static void pushFunction(lua_State* L, int handle);
  // [-0, +0, -] Forgets the handle; unknown handles are ignored.
  static void releaseFunction(lua_State* L, int handle);
  // [-n, +0, -] Calls the function of `handle` with the `num_args` values on top of the
  // stack (popped), in a protected call. An error, or an unknown handle, is logged as
  // "[LUA ERROR] <message>". Returns the first result as an integer (a boolean gives 0 or 1;
  // 0 when there is none or on error).
  static int executeFunction(lua_State* L, int handle, int num_args);
  // [-(n+1), +0, -] Calls the function just below the `num_args` values on top of the stack,
  // the same way. OUT: ok (whether the call succeeded; may be null)
  static int protectedCall(lua_State* L, int num_args, bool* ok = nullptr);
  // [-0, +1, m] The message handler protectedCall runs errors through (message, then the
  // traceback on a line of its own).
  static void pushMessageHandler(lua_State* L);
  // [-0, +1, e] lua_getglobal for a name read again and again (once per packet, per frame):
  // the name's script string is made once and kept in the registry under `key` (any address
  // that stays the same for the name), so the text is not hashed and interned each time.
  static void getGlobalInterned(lua_State* L, const void* key, const char* name);
  // [-(n+2), +0, -] protectedCall for a caller that pushed the message handler (at stack index
  // `handler`), then the function, then its `num_args` arguments: no value is moved. Pops all.
  // OUT: ok (may be null); returned_true (the first result is the boolean true; may be null)
  static int callWithHandler(lua_State* L, int handler, int num_args, bool* ok = nullptr,
                             bool* returned_true = nullptr);

 private:
  template <class T>
  static int collectRef(lua_State* L);
  template <class T>
  static int collectDelete(lua_State* L);
  template <class T>
  static int collectDeleteAndLog(lua_State* L);
  static int collectNothing(lua_State* L);

  // The fast path of checkSelf, inline in every binding: the object at index 1 when its
  // metatable is one the check remembers and its native object is there; else null (the full
  // check then decides, and raises).
  // No type test first: a value with a remembered metatable is a userdata of the class, or a
  // class table (a subclass's table has its base's as metatable), for which lua_touserdata
  // gives null and the full check decides.
  static void* cachedSelf(lua_State* L, const LuaClassCheck& check) {
    if (check.generation_ != generation_ || !lua_getmetatable(L, 1)) return nullptr;
    const void* mt = lua_topointer(L, -1);
    lua_settop(L, -2);
    for (int i = 0; i < check.count_; ++i) {
      if (check.metatables_[i] == mt) {
        void* block = lua_touserdata(L, 1);
        return block ? *static_cast<void**>(block) : nullptr;
      }
    }
    return nullptr;
  }
  static void* checkSelfRaw(lua_State* L, LuaClassCheck& check, const char* binding, bool manual);
  static void* lookupSlow(lua_State* L, int index, LuaClassCheck& check, bool* is_object,
                          tolua_Error* err);
  static void declareClass(lua_State* L, const char* script_name, const char* type_name,
                           const char* base_type_name, lua_CFunction collector);
  static const char* resolvePushType(const std::type_info* dynamic_type, const char* fallback);
  // [-0, +1, m] tolua_pushusertype, except that an unregistered type is logged and pushes nil
  // (tolua++ would push nothing). Returns whether a script object was pushed.
  static bool pushUsertype(lua_State* L, void* object, const char* type_name);
  // [-0, +0, m] Whether the ubox of `type_name` already holds a script object for `object`.
  static bool hasScriptObject(lua_State* L, void* object, const char* type_name);
  // Validates a collector call; returns the native object or raises tolua++'s texts.
  static void* collectorSelf(lua_State* L, const char* type_name);
  static void forgetCollected(lua_State* L, void* object);
  static void recordHandWritten(const char* type_name, const char* name, const char* signature);
  static int nextScriptId();
  static void printFinaliser(const char* class_name);
  static int raiseException(lua_State* L, const char* binding, const char* what);

 public:
  // Changes whenever a state is opened or closed; cached class checks of an older generation
  // are dropped before use.
  static unsigned stateGeneration() { return generation_; }

 private:
  // Whenever a state is opened or closed, this changes: a LuaClassCheck of another generation
  // may hold metatable addresses of a state that is gone. (Metatables of registered types live
  // in the registry as long as their state, so within one generation an address cannot be
  // reused by another table.)
  static inline unsigned generation_ = 1;
  static inline bool log_conversion_failures_ = false;
};

// Per-class data the collectors need, filled in by registerClass<T>.
template <class T>
struct LuaClassInfo {
  static const char* script_name;
  static const char* type_name;
  static LuaCollect collect;  // resolved (never kAuto once registered)
};
template <class T>
const char* LuaClassInfo<T>::script_name = nullptr;
template <class T>
const char* LuaClassInfo<T>::type_name = nullptr;
template <class T>
LuaCollect LuaClassInfo<T>::collect = LuaCollect::kNothing;

// ---- conversions ----
// Each reads the value at `index`, reports whether it could be converted, and writes the
// result through its OUT parameter only on success. `function` names the calling script
// function (for debugging; unused by the checks). None of them raises.

// [-0, +0, -] A number (or numeric string) as a 32-bit integer; values beyond 32 bits wrap
// (0xFFFFFFFF gives -1), as colour and flag words in scripts expect. NaN or infinity fail.
bool luaval_to_int32(lua_State* L, int index, int* out, const char* function = "");
// [-0, +0, -] The same, unsigned.
bool luaval_to_uint32(lua_State* L, int index, unsigned int* out, const char* function = "");
// [-0, +0, -] A number (or numeric string).
bool luaval_to_number(lua_State* L, int index, double* out, const char* function = "");
bool luaval_to_float(lua_State* L, int index, float* out, const char* function = "");
// [-0, +0, -] A boolean; nil counts as false.
bool luaval_to_boolean(lua_State* L, int index, bool* out, const char* function = "");
// [-0, +0, m] A string or a number (its text); nil gives the empty string. Keeps zero bytes.
bool luaval_to_std_string(lua_State* L, int index, std::string* out, const char* function = "");
// [-0, +0, m] The same as a zero-terminated string owned by the state (valid while the value
// stays on the stack).
bool luaval_to_cstring(lua_State* L, int index, const char** out, const char* function = "");
// [-0, +0, -] A table {x = , y = } (missing fields are 0).
bool luaval_to_vec2(lua_State* L, int index, Vec2* out, const char* function = "");
// [-0, +0, -] A table {width = , height = }.
bool luaval_to_size(lua_State* L, int index, Size* out, const char* function = "");
// [-0, +0, -] A table {r = , g = , b = } (0..255 each).
bool luaval_to_color3b(lua_State* L, int index, Color3B* out, const char* function = "");
// [-0, +0, -] A table {r = , g = , b = , a = } (a missing alpha is 255).
bool luaval_to_color4b(lua_State* L, int index, Color4B* out, const char* function = "");
// [-0, +0, m] A script function, stored in the function registry. OUT: its handle.
bool luaval_to_function(lua_State* L, int index, int* handle, const char* function = "");
// [-0, +0, -] An engine.Data object (the byte-buffer object of the scripts).
bool luaval_to_data(lua_State* L, int index, Data** out, const char* function = "");
// [-0, +0, -] An object of `check`'s class (nil fails). OUT: object
template <class T>
bool luaval_to_object(lua_State* L, int index, LuaClassCheck& check, T** out,
                      const char* function = "") {
  void* p = nullptr;
  if (!LuaBinding::isObject(L, index, check, &p) || !p) return false;
  *out = static_cast<T*>(p);
  return true;
}

// [-0, +1, m] Pushes as {x = , y = }.
void vec2_to_luaval(lua_State* L, const Vec2& v);
// [-0, +1, m] Pushes as {width = , height = }.
void size_to_luaval(lua_State* L, const Size& s);
// [-0, +1, m] Pushes as {r = , g = , b = }.
void color3b_to_luaval(lua_State* L, const Color3B& c);
// [-0, +1, m] Pushes as {r = , g = , b = , a = }.
void color4b_to_luaval(lua_State* L, const Color4B& c);
// [-0, +1, m] Pushes a new engine.Data holding `data` (owned by the script).
void data_to_luaval(lua_State* L, Data&& data);

// ---- template definitions ----

template <class T>
void LuaBinding::registerClass(lua_State* L, const char* script_name, const char* type_name,
                               const char* base_type_name, LuaCollect collect) {
  LuaClassInfo<T>::script_name = script_name;
  LuaClassInfo<T>::type_name = type_name;
  if (collect == LuaCollect::kAuto)
    collect = std::is_base_of<Ref, T>::value ? LuaCollect::kRelease : LuaCollect::kNothing;
  LuaClassInfo<T>::collect = collect;
  lua_CFunction collector = collectNothing;
  switch (collect) {
    case LuaCollect::kRelease:
      if constexpr (std::is_base_of<Ref, T>::value) collector = collectRef<T>;
      break;
    case LuaCollect::kDelete:
      if constexpr (std::is_destructible<T>::value) collector = collectDelete<T>;
      break;
    case LuaCollect::kDeleteAndLog:
      if constexpr (std::is_destructible<T>::value) collector = collectDeleteAndLog<T>;
      break;
    default:
      break;
  }
  declareClass(L, script_name, type_name, base_type_name, collector);
  mapType(typeid(T), script_name, type_name);
}

template <class T>
void LuaBinding::pushObject(lua_State* L, T* object, const char* type_name) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  const std::type_info* dynamic_type = nullptr;
  if constexpr (std::is_polymorphic<T>::value) dynamic_type = &typeid(*object);
  pushUsertype(L, const_cast<void*>(static_cast<const void*>(object)),
               resolvePushType(dynamic_type, type_name));
}

template <class T>
void LuaBinding::pushRef(lua_State* L, T* object, const char* type_name) {
  static_assert(std::is_base_of<Ref, T>::value, "pushRef takes Ref-derived objects");
  if (!object) {
    lua_pushnil(L);
    return;
  }
  const char* type = resolvePushType(&typeid(*object), type_name);
  void* p = static_cast<void*>(object);
  bool existed = hasScriptObject(L, p, type);
  if (pushUsertype(L, p, type) && !existed) {
    Ref* ref = object;
    ref->retain();
    ref->script_id = nextScriptId();
    tolua_register_gc(L, lua_gettop(L));
  }
}

template <class T>
void LuaBinding::pushOwned(lua_State* L, T* object, const char* type_name) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  const std::type_info* dynamic_type = nullptr;
  if constexpr (std::is_polymorphic<T>::value) dynamic_type = &typeid(*object);
  if (pushUsertype(L, static_cast<void*>(object), resolvePushType(dynamic_type, type_name)))
    tolua_register_gc(L, lua_gettop(L));
}

template <class F>
int LuaBinding::protect(lua_State* L, const char* binding, F&& body) {
  char what[512];
  try {
    return body();
  } catch (const std::exception& e) {
    // Raised after the handler is left: Lua errors unwind as exceptions of their own.
    std::snprintf(what, sizeof what, "%s", e.what());
  }
  return raiseException(L, binding, what);
}

template <class T>
int LuaBinding::collectRef(lua_State* L) {
  void* p = collectorSelf(L, LuaClassInfo<T>::type_name);
  forgetCollected(L, p);
  Ref* ref = static_cast<T*>(p);
  ref->script_id = 0;
  ref->release();
  return 0;
}

template <class T>
int LuaBinding::collectDelete(lua_State* L) {
  void* p = collectorSelf(L, LuaClassInfo<T>::type_name);
  forgetCollected(L, p);
  delete static_cast<T*>(p);
  return 0;
}

template <class T>
int LuaBinding::collectDeleteAndLog(lua_State* L) {
  void* p = collectorSelf(L, LuaClassInfo<T>::type_name);
  printFinaliser(LuaClassInfo<T>::script_name);
  forgetCollected(L, p);
  delete static_cast<T*>(p);
  return 0;
}

}  // namespace engine

// The declarative form (LuaClassBinder) builds on everything above.
#include "engine/script/lua_class_binder.h"
