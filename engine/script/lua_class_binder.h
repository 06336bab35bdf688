// LuaClassBinder: the declarative form of a binding. A class is bound by a list of entries, one
// per script function, each naming a native member function (or static function, or a small
// lambda) and its script name; argument types are deduced from the native signature and
// converted with the luaval_to_* functions, results pushed with the matching *_to_luaval.
//
//   int register_all_foo(lua_State* L) {
//     engine::LuaBinding::openEngineModule(L);
//     engine::LuaClassBinder<Foo>(L, "engine", "Foo", "engine.Foo", "engine.Node")
//         .function("create", &Foo::create)                    // Foo:create()
//         .method("setSpeed", &Foo::setSpeed)                  // foo:setSpeed(2.5)
//         .method("getSpeed", &Foo::getSpeed)
//         .method("setPosition",                               // overloads, by argument count
//                 engine::luaOverload<float, float>(&Foo::setPosition),
//                 engine::luaOverload<const engine::Vec2&>(&Foo::setPosition))
//         .method("setOpacity", [](Foo* f, double o) { f->setOpacity(clamp(o)); });
//     engine::LuaBinding::closeEngineModule(L);
//     return 1;
//   }
//
// Each entry becomes one script function with the generated binding's steps and texts:
//   1. argument 1 must be an object of the class ("ferror in function 'lua_<group>_<class>_<fn>'.")
//      or, for function(), the class table; a null object raises "invalid 'cobj' in function ...";
//   2. the form whose parameter count equals the count after argument 1 is taken; none:
//      "<fn> has wrong number of arguments: <given>, was expecting <first form's count> \n" is
//      logged (no blank before the break for function()) and the ferror error raised;
//   3. the arguments convert in order; the first that does not ends the call without results
//      and without an error; with LuaBinding::setLogConversionFailures(true), "<binding>:
//      argument #<n> does not convert to <type>; call ignored" is logged (once per burst of
//      such failures, see RepeatLog);
//   4. the native function runs; a std::exception it throws becomes the script error
//      "<binding>: <what>"; its result is pushed (nothing for void).
// Modifiers after an entry change that entry: handWritten() checks argument 1 with tolua++'s
// "#ferror in function ..." form, logWrongCount() only logs a wrong count (no error),
// staticCountLine() / memberCountLine() pick the wrong-count line's form. constructor() is the
// class's `new`; raw() adds a plain lua_CFunction for what no entry can say (with a signature
// for the API reference). Hand-written additions to a class registered elsewhere start from
// LuaClassBinder<T>::extendGlobal(L, group, "Class") or extendEngine(L, group, "engine.Class");
// a class that is not there makes every entry a no-op.
//
// Parameter types (by value or const reference): every arithmetic type and enum, bool,
// std::string (nil gives ""), std::string_view (a string only), const char*, Vec2, Size, Color3B,
// Color4B, Data*, a pointer to a registered class, LuaFunctionArg (a script function, stored as a
// handle only after every other argument converted), LuaAnyArg (any value, ignored). Result types:
// void, bool, arithmetic types and enums, std::string, const char*, Vec2, Size, Color3B, Color4B,
// Data, std::vector of numbers (a sequence), std::tuple of these (several results), std::optional
// of these (nullopt: no results), pointers to registered classes (a Ref whose class releases on
// collection is pushed with reference tracking, anything else as borrowed), LuaOwned<P> (the
// script owns it: collected by its class's collector) and LuaNewRef<P> (a fresh Ref handed
// to the autorelease pool and tracked).
//
// Every entry is recorded in LuaApiCatalog, from which `rrtool api` writes the script API
// reference and the editor annotations.
//
// Main thread only.
#pragma once

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/repeat_log.h"
#include "engine/script/lua_api_catalog.h"
#include "engine/script/lua_binding.h"

namespace engine {

// A script function as an argument: the binding turns it into a function handle once all
// arguments converted (so a refused call leaves no handle behind). The callee owns the handle.
struct LuaFunctionArg {
  lua_State* state = nullptr;  // the state the handle belongs to
  int handle = 0;
};

// Any value, not looked at: a parameter that a script must pass but the function ignores.
struct LuaAnyArg {};

// Results that hand ownership to the script.
template <class P>
struct LuaOwned {
  P* object;
};
template <class P>
struct LuaNewRef {
  P* object;
};

// Picks one overload of a native function by its parameter types:
//   engine::luaOverload<float, float>(&Node::setPosition)
template <class... A>
struct LuaOverloadPicker {
  template <class R, class C>
  constexpr auto operator()(R (C::*m)(A...)) const noexcept {
    return m;
  }
  template <class R, class C>
  constexpr auto operator()(R (C::*m)(A...) const) const noexcept {
    return m;
  }
  template <class R>
  constexpr auto operator()(R (*f)(A...)) const noexcept {
    return f;
  }
};
template <class... A>
constexpr LuaOverloadPicker<A...> luaOverload{};

namespace luabind {

// ---- argument conversion ----

template <class P>
LuaClassCheck* argCheckFor() {
  const char* name = LuaClassInfo<P>::type_name;
  if (!name) return nullptr;  // never registered: no object can be of it
  static LuaClassCheck check(name);
  return &check;
}

// LuaArg<A>: Store (what a converted argument is kept as), get() (converts, false when it
// cannot), pass() (the value handed to the native function), type() (its script type).
template <class A, class = void>
struct LuaArg {
  static_assert(sizeof(A) == 0, "this parameter type has no conversion from a script value");
};

template <class A>
struct LuaArg<A, std::enable_if_t<(std::is_integral<A>::value && !std::is_same<A, bool>::value) ||
                                  std::is_enum<A>::value>> {
  using Store = A;
  static bool get(lua_State* L, int i, Store* out, const char* fn) {
    if constexpr (std::is_enum<A>::value || std::is_signed<A>::value) {
      int v;
      if (!luaval_to_int32(L, i, &v, fn)) return false;
      *out = static_cast<A>(v);
    } else {
      unsigned int v;
      if (!luaval_to_uint32(L, i, &v, fn)) return false;
      *out = static_cast<A>(v);
    }
    return true;
  }
  static A pass(lua_State*, Store& s) { return s; }
  static const char* type() { return "integer"; }
};

// The types one luaval_to_* function converts, as they are.
#define RR_LUA_SIMPLE_ARG(T, conv, name)                               \
  template <>                                                          \
  struct LuaArg<T> {                                                   \
    using Store = T;                                                   \
    static bool get(lua_State* L, int i, Store* out, const char* fn) { \
      return conv(L, i, out, fn);                                      \
    }                                                                  \
    static const Store& pass(lua_State*, Store& s) { return s; }       \
    static const char* type() { return name; }                         \
  };
RR_LUA_SIMPLE_ARG(double, luaval_to_number, "number")
RR_LUA_SIMPLE_ARG(float, luaval_to_float, "number")
RR_LUA_SIMPLE_ARG(bool, luaval_to_boolean, "boolean")
RR_LUA_SIMPLE_ARG(std::string, luaval_to_std_string, "string")
RR_LUA_SIMPLE_ARG(const char*, luaval_to_cstring, "string")
RR_LUA_SIMPLE_ARG(Vec2, luaval_to_vec2, "engine.Vec2")
RR_LUA_SIMPLE_ARG(Size, luaval_to_size, "engine.Size")
RR_LUA_SIMPLE_ARG(Color3B, luaval_to_color3b, "engine.Color3B")
RR_LUA_SIMPLE_ARG(Color4B, luaval_to_color4b, "engine.Color4B")
RR_LUA_SIMPLE_ARG(Data*, luaval_to_data, "engine.Data")
#undef RR_LUA_SIMPLE_ARG

// Strictly a string (or a number, as its text): unlike std::string, nil does not convert. The
// bytes (zeros kept) stay valid while the call runs.
template <>
struct LuaArg<std::string_view> {
  using Store = std::string_view;
  static bool get(lua_State* L, int i, Store* out, const char*) {
    if (!lua_isstring(L, i)) return false;
    std::size_t n = 0;
    const char* p = lua_tolstring(L, i, &n);
    *out = std::string_view(p, n);
    return true;
  }
  static std::string_view pass(lua_State*, Store& s) { return s; }
  static const char* type() { return "string"; }
};

// A registered class: an object of it or of a class derived from it (nil does not convert).
template <class P>
struct LuaArg<P*, std::enable_if_t<std::is_class<P>::value && !std::is_same<P, Data>::value>> {
  using Store = P*;
  static bool get(lua_State* L, int i, Store* out, const char* fn) {
    LuaClassCheck* check = argCheckFor<std::remove_const_t<P>>();
    std::remove_const_t<P>* p = nullptr;
    if (!check || !luaval_to_object(L, i, *check, &p, fn)) return false;
    *out = p;
    return true;
  }
  static P* pass(lua_State*, Store& s) { return s; }
  static const char* type() {
    const char* t = LuaClassInfo<std::remove_const_t<P>>::type_name;
    return t ? t : "userdata";
  }
};

template <>
struct LuaArg<LuaFunctionArg> {
  using Store = int;  // stack index of the function until the call
  static bool get(lua_State* L, int i, Store* out, const char*) {
    if (lua_type(L, i) != LUA_TFUNCTION) return false;
    *out = i;
    return true;
  }
  static LuaFunctionArg pass(lua_State* L, Store& s) {
    return LuaFunctionArg{L, LuaBinding::referenceFunction(L, s)};
  }
  static const char* type() { return "function"; }
};

template <>
struct LuaArg<LuaAnyArg> {
  using Store = LuaAnyArg;
  static bool get(lua_State*, int, Store*, const char*) { return true; }
  static LuaAnyArg pass(lua_State*, Store& s) { return s; }
  static const char* type() { return "any"; }
};

template <class A>
using ArgOf = LuaArg<std::remove_cv_t<std::remove_reference_t<A>>>;

// ---- results ----

template <class R, class = void>
struct LuaResult {
  static_assert(sizeof(R) == 0, "this result type has no conversion to a script value");
};

template <class R>
struct LuaResult<R,
                 std::enable_if_t<std::is_arithmetic<R>::value && !std::is_same<R, bool>::value>> {
  static int push(lua_State* L, R v) {
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
  }
  static std::string type() { return std::is_integral<R>::value ? "integer" : "number"; }
};

template <class R>
struct LuaResult<R, std::enable_if_t<std::is_enum<R>::value>> {
  static int push(lua_State* L, R v) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<R>>(v)));
    return 1;
  }
  static std::string type() { return "integer"; }
};

template <>
struct LuaResult<bool> {
  static int push(lua_State* L, bool v) {
    lua_pushboolean(L, v);
    return 1;
  }
  static std::string type() { return "boolean"; }
};

template <>
struct LuaResult<std::string> {
  static int push(lua_State* L, const std::string& v) {
    lua_pushlstring(L, v.data(), v.size());
    return 1;
  }
  static std::string type() { return "string"; }
};

template <>
struct LuaResult<const char*> {
  static int push(lua_State* L, const char* v) {
    lua_pushstring(L, v);  // null pushes nil
    return 1;
  }
  static std::string type() { return "string"; }
};

#define RR_LUA_TABLE_RESULT(T, conv, name)      \
  template <>                                   \
  struct LuaResult<T> {                         \
    static int push(lua_State* L, const T& v) { \
      conv(L, v);                               \
      return 1;                                 \
    }                                           \
    static std::string type() { return name; }  \
  };
RR_LUA_TABLE_RESULT(Vec2, vec2_to_luaval, "engine.Vec2")
RR_LUA_TABLE_RESULT(Size, size_to_luaval, "engine.Size")
RR_LUA_TABLE_RESULT(Color3B, color3b_to_luaval, "engine.Color3B")
RR_LUA_TABLE_RESULT(Color4B, color4b_to_luaval, "engine.Color4B")
#undef RR_LUA_TABLE_RESULT

template <>
struct LuaResult<Data> {
  static int push(lua_State* L, Data v) {
    data_to_luaval(L, std::move(v));
    return 1;
  }
  static std::string type() { return "engine.Data"; }
};

template <class P>
std::string classTypeName() {
  const char* t = LuaClassInfo<std::remove_const_t<P>>::type_name;
  return t ? t : "userdata";
}

template <class P>
struct LuaResult<P*, std::enable_if_t<std::is_class<P>::value>> {
  static int push(lua_State* L, P* v) {
    using Q = std::remove_const_t<P>;
    Q* q = const_cast<Q*>(v);
    if constexpr (std::is_base_of<Ref, Q>::value) {
      if (LuaClassInfo<Q>::collect == LuaCollect::kRelease) {
        LuaBinding::pushRef(L, q, LuaClassInfo<Q>::type_name);
        return 1;
      }
    }
    LuaBinding::pushObject(L, q, LuaClassInfo<Q>::type_name);
    return 1;
  }
  static std::string type() { return classTypeName<P>() + "|nil"; }
};

template <class P>
struct LuaResult<LuaOwned<P>> {
  static int push(lua_State* L, LuaOwned<P> v) {
    LuaBinding::pushOwned(L, v.object, LuaClassInfo<P>::type_name);
    return 1;
  }
  static std::string type() { return classTypeName<P>(); }
};

template <class P>
struct LuaResult<LuaNewRef<P>> {
  static int push(lua_State* L, LuaNewRef<P> v) {
    LuaBinding::pushNewRef(L, v.object, LuaClassInfo<P>::type_name);
    return 1;
  }
  static std::string type() { return classTypeName<P>(); }
};

template <class E>
struct LuaResult<std::vector<E>, std::enable_if_t<std::is_arithmetic<E>::value>> {
  static int push(lua_State* L, const std::vector<E>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (std::size_t i = 0; i < v.size(); ++i) {
      lua_pushnumber(L, static_cast<lua_Number>(v[i]));
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
  }
  static std::string type() { return LuaResult<E>::type() + "[]"; }
};

template <class R>
using ResultOf = LuaResult<std::remove_cv_t<std::remove_reference_t<R>>>;

// No value: the call returns no results at all (a refused call, as when an argument does not
// convert).
template <class E>
struct LuaResult<std::optional<E>> {
  static int push(lua_State* L, const std::optional<E>& v) {
    return v ? ResultOf<E>::push(L, *v) : 0;
  }
  static std::string type() { return ResultOf<E>::type(); }
};

template <class... E>
struct LuaResult<std::tuple<E...>> {
  static int push(lua_State* L, const std::tuple<E...>& v) {
    return std::apply(
        [L](const auto&... e) { return (0 + ... + ResultOf<decltype(e)>::push(L, e)); }, v);
  }
  static std::string type() {
    std::string s;
    ((s += (s.empty() ? "" : ", ") + ResultOf<E>::type()), ...);
    return s;
  }
};

// ---- one entry ----

enum class FunctionKind : unsigned char { kMember, kStatic };

struct EntryInfo;
struct Form;

// Converts the arguments, calls the native function and pushes its results.
using Invoker = int (*)(lua_State* L, void* self, const Form& form, EntryInfo& info);

// One form of an entry: its parameter count and an invoker that converts, calls and pushes.
struct Form {
  int argc = 0;
  Invoker invoke = nullptr;
  // The closure's function when this is the entry's only form: the whole call with the count
  // and the invoker compiled in (callSingle), so the common entry searches no form list and
  // makes no indirect call of its own. Null: the entry goes through dispatch.
  lua_CFunction single = nullptr;
  // The native callable (member or function pointer), copied bytewise.
  alignas(void*) unsigned char target[2 * sizeof(void*)] = {};
};

// Everything one script function needs, kept in a userdata that is the closure's upvalue, so it
// lives exactly as long as the function does.
struct EntryInfo {
  static constexpr int kMaxForms = 6;
  static constexpr int kBindingLength = 128;

  explicit EntryInfo(const char* type_name) : check(type_name) {}

  LuaClassCheck check;                // the class of argument 1
  const char* name = "";              // script name (static storage)
  char binding[kBindingLength] = {};  // "lua_<group>_<class>_<name>"
  FunctionKind kind = FunctionKind::kMember;
  bool hand_written = false;  // "#ferror" texts for argument 1
  bool raise_on_wrong_count = true;
  bool static_count_line = false;  // no blank before the wrong-count line's break
  int form_count = 0;
  Form forms[kMaxForms];
  unsigned failed_calls = 0;  // calls ended by an argument that did not convert
  RepeatLog conversion_failures;
};
// It lives in a userdata that the collector frees without calling a destructor.
static_assert(std::is_trivially_destructible<EntryInfo>::value,
              "a function's description must not own anything");

// [-0, +0, -] Logs that argument `index` of `info`'s call did not convert (rate limited).
void reportConversionFailure(EntryInfo& info, int index, const char* type);
// [-0, +p, v] The closure every entry is bound as.
int dispatch(lua_State* L);
// [-0, +(0|1), v] Step 1: argument 1 checked as the entry's kind says; the object (null for a
// static function). May leave one value above the arguments (LuaBinding::checkSelfKeepingTop),
// so the caller takes the argument count first.
template <FunctionKind kind>
inline void* checkEntrySelf(lua_State* L, EntryInfo& info) {
  if constexpr (kind == FunctionKind::kStatic) {
    LuaBinding::checkClassTable(L, info.check, info.binding);
    return nullptr;
  } else {
    return LuaBinding::checkSelfKeepingTop(L, info.check, info.binding, info.hand_written);
  }
}
inline void* checkEntrySelf(lua_State* L, EntryInfo& info) {
  return info.kind == FunctionKind::kStatic ? checkEntrySelf<FunctionKind::kStatic>(L, info)
                                            : checkEntrySelf<FunctionKind::kMember>(L, info);
}
// [-0, +0, v] A count no form accepts: the wrong-number line, then the ferror error unless the
// entry only logs.
int wrongEntryCount(lua_State* L, EntryInfo& info, int argc);
// [-0, +0, -] After a call that went through: a burst of conversion failures is over.
inline void callWentThrough(EntryInfo& info, unsigned failures_before) {
  if (failures_before == info.failed_calls && info.conversion_failures.inBurst())
    info.conversion_failures.end();
}
// [-0, +0, v] Raises "<binding>: <what>" (after the C++ handler is left).
int raiseCallException(lua_State* L, EntryInfo& info, const char* what);

// [-0, +p, v] The closure of an entry with one form: dispatch's steps for that form, with its
// kind, count and invoker known at compile time.
template <FunctionKind kind, int argc, Invoker invoke>
int callSingle(lua_State* L) {
  EntryInfo& info = *static_cast<EntryInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  const int given = lua_gettop(L) - 1;
  void* self = checkEntrySelf<kind>(L, info);
  if (given != argc) return wrongEntryCount(L, info, given);
  if constexpr (argc == 0) {
    // No argument to convert, so no failure of this entry's can be in a burst.
    return invoke(L, self, info.forms[0], info);
  } else {
    const unsigned failures = info.failed_calls;
    const int results = invoke(L, self, info.forms[0], info);
    callWentThrough(info, failures);
    return results;
  }
}

template <class Tuple, class... A, std::size_t... I>
bool convertAll(lua_State* L, Tuple& args, EntryInfo& info, std::index_sequence<I...>) {
  // Index 1 is self (or the class table); the form's arguments start at 2.
  (void)L;
  (void)args;
  (void)info;
  bool ok = true;
  ((ok = ok && (ArgOf<A>::get(L, static_cast<int>(I) + 2, &std::get<I>(args), info.name) ||
                (reportConversionFailure(info, static_cast<int>(I) + 2, ArgOf<A>::type()), false))),
   ...);
  return ok;
}

template <class Call>
int callProtected(lua_State* L, EntryInfo& info, Call&& call) {
  char what[256];
  try {
    return call();
  } catch (const std::exception& e) {
    std::snprintf(what, sizeof what, "%s", e.what());
  }
  return raiseCallException(L, info, what);
}

template <class R, class Call>
int pushResultOf(lua_State* L, Call&& call) {
  if constexpr (std::is_void<R>::value) {
    call();
    return 0;
  } else {
    return ResultOf<R>::push(L, call());
  }
}

// Invokers. T is the bound class (argument 1 is a T*); the callable's own class or first
// parameter may be a base of T.
template <class T, class M, class R, class C, class... A>
int invokeMember(lua_State* L, void* self, const Form& form, EntryInfo& info) {
  M m;
  std::memcpy(&m, form.target, sizeof m);
  std::tuple<typename ArgOf<A>::Store...> args;
  if (!convertAll<decltype(args), A...>(L, args, info, std::index_sequence_for<A...>{})) return 0;
  C* obj = static_cast<T*>(self);
  return callProtected(L, info, [&] {
    return std::apply(
        [&](auto&... a) {
          return pushResultOf<R>(
              L, [&]() -> decltype(auto) { return (obj->*m)(ArgOf<A>::pass(L, a)...); });
        },
        args);
  });
}

// A plain function: `with_self` passes argument 1 as the first parameter (a lambda bound with
// method()); otherwise argument 1 is the class table and is not passed.
template <class T, bool with_self, class R, class... A>
struct FunctionInvoker;

template <class T, class R, class S, class... A>
struct FunctionInvoker<T, true, R, S, A...> {
  static int invoke(lua_State* L, void* self, const Form& form, EntryInfo& info) {
    R (*f)(S, A...);
    std::memcpy(&f, form.target, sizeof f);
    std::tuple<typename ArgOf<A>::Store...> args;
    if (!convertAll<decltype(args), A...>(L, args, info, std::index_sequence_for<A...>{})) return 0;
    S obj = static_cast<T*>(self);
    return callProtected(L, info, [&] {
      return std::apply(
          [&](auto&... a) {
            return pushResultOf<R>(
                L, [&]() -> decltype(auto) { return f(obj, ArgOf<A>::pass(L, a)...); });
          },
          args);
    });
  }
};

template <class T, class R, class... A>
struct FunctionInvoker<T, false, R, A...> {
  static int invoke(lua_State* L, void*, const Form& form, EntryInfo& info) {
    R (*f)(A...);
    std::memcpy(&f, form.target, sizeof f);
    std::tuple<typename ArgOf<A>::Store...> args;
    if (!convertAll<decltype(args), A...>(L, args, info, std::index_sequence_for<A...>{})) return 0;
    return callProtected(L, info, [&] {
      return std::apply(
          [&](auto&... a) {
            return pushResultOf<R>(L,
                                   [&]() -> decltype(auto) { return f(ArgOf<A>::pass(L, a)...); });
          },
          args);
    });
  }
};

template <class... A>
std::vector<std::string> paramTypes() {
  return {std::string(ArgOf<A>::type())...};
}

template <class R>
std::string resultType() {
  if constexpr (std::is_void<R>::value) {
    return "";
  } else {
    return ResultOf<R>::type();
  }
}

// A form of `sizeof...(A)` parameters run by `invoke`, with `target` stored for it.
template <FunctionKind kind, Invoker invoke, class R, class... A, class Target>
Form formOf(Target target, LuaApiForm* api) {
  static_assert(sizeof(Target) <= sizeof(Form::target), "callable too large for a binding entry");
  Form f;
  f.argc = static_cast<int>(sizeof...(A));
  f.invoke = invoke;
  f.single = callSingle<kind, sizeof...(A), invoke>;
  std::memcpy(f.target, &target, sizeof target);
  api->params = paramTypes<A...>();
  api->result = resultType<R>();
  return f;
}

template <class T, class S>
constexpr bool takesSelf() {
  return std::is_pointer<S>::value &&
         std::is_base_of<std::remove_cv_t<std::remove_pointer_t<S>>, T>::value;
}

// makeMemberForm / makeStaticForm: a Form and its catalogue description from one callable.
template <class T, class R, class C, class... A>
Form makeMemberForm(R (C::*m)(A...), LuaApiForm* api) {
  static_assert(std::is_base_of<C, T>::value, "the member function belongs to another class");
  return formOf<FunctionKind::kMember, invokeMember<T, R (C::*)(A...), R, C, A...>, R, A...>(m,
                                                                                             api);
}
template <class T, class R, class C, class... A>
Form makeMemberForm(R (C::*m)(A...) const, LuaApiForm* api) {
  static_assert(std::is_base_of<C, T>::value, "the member function belongs to another class");
  return formOf<FunctionKind::kMember, invokeMember<T, R (C::*)(A...) const, R, const C, A...>, R,
                A...>(m, api);
}
template <class T, class R, class S, class... A>
Form makeMemberForm(R (*fn)(S, A...), LuaApiForm* api) {
  static_assert(takesSelf<T, S>(),
                "a function bound with method() takes the object as its first parameter");
  return formOf<FunctionKind::kMember, FunctionInvoker<T, true, R, S, A...>::invoke, R, A...>(fn,
                                                                                              api);
}
// A captureless lambda: its function pointer.
template <class T, class F, class = decltype(+std::declval<F>())>
Form makeMemberForm(F lambda, LuaApiForm* api) {
  return makeMemberForm<T>(+lambda, api);
}

template <class T, class R, class... A>
Form makeStaticForm(R (*fn)(A...), LuaApiForm* api) {
  return formOf<FunctionKind::kStatic, FunctionInvoker<T, false, R, A...>::invoke, R, A...>(fn,
                                                                                            api);
}
template <class T, class F, class = decltype(+std::declval<F>())>
Form makeStaticForm(F lambda, LuaApiForm* api) {
  return makeStaticForm<T>(+lambda, api);
}

// [-0, +0, m] Creates the description userdata and the closure for an entry and stores it under
// `name` in the table at `table_index`; returns the description to fill in. The forms are copied.
EntryInfo* pushEntry(lua_State* L, int table_index, const char* type_name, const char* group,
                        const char* class_name, const char* name, FunctionKind kind,
                        const Form* forms, int form_count);

}  // namespace luabind

// Builds the functions of one class table. Either declares the class (the constructor with a
// base type name, in the current module, as LuaBinding::registerClass does), or extends a class
// that is already there (extendGlobal / extendEngine, for hand-written additions: a missing
// table makes every entry a no-op). Destroying the binder closes the class table.
template <class T>
class LuaClassBinder {
 public:
  // [-0, +0, m] registerClass<T> + beginClass. `group` is "engine", "system" or "net": binding
  // names are "lua_<group>_<script_name>_<function>".
  LuaClassBinder(lua_State* L, const char* group, const char* script_name, const char* type_name,
                 const char* base_type_name, LuaCollect collect = LuaCollect::kAuto)
      : L_(L), group_(group), class_name_(script_name), type_name_(type_name) {
    LuaBinding::registerClass<T>(L, script_name, type_name, base_type_name, collect);
    LuaBinding::beginClass(L, script_name);
    table_ = lua_gettop(L);
    pops_ = 1;
  }

  // [-0, +0, m] The class table of the system or network group named `class_name` in the
  // global table, when it is there.
  static LuaClassBinder extendGlobal(lua_State* L, const char* group, const char* class_name) {
    LuaClassBinder b(L, group, class_name);
    lua_getglobal(L, class_name);
    b.adopt(LuaBinding::typeNameOfClass(class_name) ? LuaBinding::typeNameOfClass(class_name)
                                                    : class_name);
    return b;
  }
  // [-0, +0, m] The class table of the engine or GUI group registered as `type_name`.
  static LuaClassBinder extendEngine(lua_State* L, const char* group, const char* type_name) {
    const char* dot = std::strrchr(type_name, '.');
    LuaClassBinder b(L, group, dot ? dot + 1 : type_name);
    lua_pushstring(L, type_name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    b.adopt(type_name);
    return b;
  }

  LuaClassBinder(LuaClassBinder&& o) noexcept
      : L_(o.L_),
        group_(o.group_),
        class_name_(o.class_name_),
        type_name_(o.type_name_),
        table_(o.table_),
        pops_(o.pops_),
        extending_(o.extending_),
        last_(o.last_) {
    o.pops_ = 0;
    o.table_ = 0;
  }
  LuaClassBinder(const LuaClassBinder&) = delete;
  LuaClassBinder& operator=(const LuaClassBinder&) = delete;
  LuaClassBinder& operator=(LuaClassBinder&&) = delete;
  ~LuaClassBinder() {
    if (!pops_) return;
    lua_settop(L_, table_ - 1);  // endClass, or the looked-up table
    // An extension changes a class outside a registration batch.
    if (extending_) LuaBinding::refreshMethodTables(L_);
  }

  // Whether the class table exists (always true for a declared class).
  bool present() const { return table_ != 0; }

  // obj:name(...): member functions, `R f(T* self, A...)` functions or captureless lambdas
  // taking the object first; several forms are chosen by argument count.
  template <class... F>
  LuaClassBinder& method(const char* name, F... forms) {
    static_assert(sizeof...(F) >= 1 && sizeof...(F) <= luabind::EntryInfo::kMaxForms,
                  "one to six forms per entry");
    if (!present()) return clearLast();
    LuaApiFunction api{name, false, false, {}, ""};
    luabind::Form built[] = {makeOne<true>(forms, &api)...};
    return add(name, luabind::FunctionKind::kMember, built, static_cast<int>(sizeof...(F)), api);
  }
  // Class:name(...): static functions or captureless lambdas (argument 1 is the class table).
  template <class... F>
  LuaClassBinder& function(const char* name, F... forms) {
    static_assert(sizeof...(F) >= 1 && sizeof...(F) <= luabind::EntryInfo::kMaxForms,
                  "one to six forms per entry");
    if (!present()) return clearLast();
    LuaApiFunction api{name, true, false, {}, ""};
    luabind::Form built[] = {makeOne<false>(forms, &api)...};
    auto& b = add(name, luabind::FunctionKind::kStatic, built, static_cast<int>(sizeof...(F)), api);
    if (last_) last_->static_count_line = true;
    return b;
  }
  // Class:new(): a Ref class's object goes to the autorelease pool and is tracked; any other
  // class's object is owned by the script and collected by the class's collector.
  LuaClassBinder& constructor() {
    if constexpr (std::is_base_of<Ref, T>::value) {
      if (LuaClassInfo<T>::collect == LuaCollect::kRelease)
        return function("new", [] { return LuaNewRef<T>{new T()}; });
    }
    return function("new", [] { return LuaOwned<T>{new T()}; });
  }
  // A hand-written lua_CFunction, for what no entry can say. `signature` documents it for the
  // API reference, as "(name: type, ...) -> result types".
  LuaClassBinder& raw(const char* name, lua_CFunction function, const char* signature = "") {
    last_ = nullptr;
    if (!present()) return *this;
    lua_pushstring(L_, name);
    lua_pushcfunction(L_, function);
    lua_rawset(L_, table_);
    LuaBinding::classChanged(L_, type_name_);
    LuaApiCatalog::instance().addFunction(
        type_name_, LuaApiFunction{name, false, true, {}, signature ? signature : ""});
    return *this;
  }

  // ---- modifiers of the entry just added ----
  // Argument 1 is checked with tolua++'s "#ferror in function '<binding>'." form.
  LuaClassBinder& handWritten() {
    if (last_) last_->hand_written = true;
    return *this;
  }
  // A wrong argument count only logs the wrong-number line; the call returns nothing.
  LuaClassBinder& logWrongCount() {
    if (last_) last_->raise_on_wrong_count = false;
    return *this;
  }
  // The wrong-number line without the blank before its break (the default of function()).
  LuaClassBinder& staticCountLine() {
    if (last_) last_->static_count_line = true;
    return *this;
  }
  // The wrong-number line with the blank (the default of method()).
  LuaClassBinder& memberCountLine() {
    if (last_) last_->static_count_line = false;
    return *this;
  }

 private:
  LuaClassBinder(lua_State* L, const char* group, const char* class_name)
      : L_(L), group_(group), class_name_(class_name), type_name_(class_name) {}

  void adopt(const char* type_name) {
    type_name_ = type_name;
    extending_ = true;
    if (lua_istable(L_, -1)) {
      table_ = lua_gettop(L_);
      pops_ = 1;
    } else {
      lua_pop(L_, 1);
    }
  }

  LuaClassBinder& clearLast() {
    last_ = nullptr;
    return *this;
  }

  template <bool member, class F>
  luabind::Form makeOne(F f, LuaApiFunction* api) {
    api->forms.emplace_back();
    if constexpr (member) {
      return luabind::makeMemberForm<T>(f, &api->forms.back());
    } else {
      return luabind::makeStaticForm<T>(f, &api->forms.back());
    }
  }

  LuaClassBinder& add(const char* name, luabind::FunctionKind kind, const luabind::Form* forms,
                      int count, const LuaApiFunction& api) {
    last_ =
        luabind::pushEntry(L_, table_, type_name_, group_, class_name_, name, kind, forms, count);
    LuaApiCatalog::instance().addFunction(type_name_, api);
    return *this;
  }

  lua_State* L_;
  const char* group_;
  const char* class_name_;
  const char* type_name_;
  int table_ = 0;
  int pops_ = 0;
  bool extending_ = false;
  luabind::EntryInfo* last_ = nullptr;
};

}  // namespace engine
