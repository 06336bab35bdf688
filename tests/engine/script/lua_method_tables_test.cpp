// Method lookup through the flattened per-class tables: what tolua++'s index event used to
// give must still come out, for a three-level class chain (engine.TierA <- TierB <- TierC),
// a class with a property, objects with peer tables, and classes changed after their
// subclasses were registered.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lualib.h>
}

#include "engine/base/autorelease_pool.h"
#include "engine/script/lua_binding.h"
#include "tests/engine/script/script_test_support.h"

namespace {

using engine::LuaBinding;
using engine::LuaClassBinder;

int g_alive = 0;

class TierA : public engine::Ref {
 public:
  TierA() { ++g_alive; }
  ~TierA() override { --g_alive; }
  std::string who() const { return "A"; }
  std::string onlyA() const { return "a"; }
  int side = 1;
};
class TierB : public TierA {
 public:
  std::string who() const { return "B"; }
  std::string onlyB() const { return "b"; }
};
class TierC : public TierB {
 public:
  static TierC* create() { return static_cast<TierC*>((new TierC)->autorelease()); }
  std::string onlyC() const { return "c"; }
};

class Leaf : public TierA {};

int getSide(lua_State* L) {
  auto* a = static_cast<TierA*>(tolua_tousertype(L, 1, nullptr));
  lua_pushnumber(L, a ? a->side : -1);
  return 1;
}
int setSide(lua_State* L) {
  auto* a = static_cast<TierA*>(tolua_tousertype(L, 1, nullptr));
  if (a) a->side = static_cast<int>(lua_tonumber(L, 2));
  return 0;
}

class LuaMethodTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    LuaBinding::openState(L);
    LuaBinding::openEngineModule(L);
    LuaBinding::registerClass<engine::Ref>(L, "Ref", "engine.Ref", "");
    LuaClassBinder<TierA>(L, "engine", "TierA", "engine.TierA", "engine.Ref")
        .method("who", &TierA::who)
        .method("onlyA", &TierA::onlyA);
    LuaClassBinder<TierB>(L, "engine", "TierB", "engine.TierB", "engine.TierA")
        .method("who", &TierB::who)
        .method("onlyB", &TierB::onlyB);
    LuaClassBinder<TierC>(L, "engine", "TierC", "engine.TierC", "engine.TierB")
        .function("create", &TierC::create)
        .method("onlyC", &TierC::onlyC);
    LuaBinding::closeEngineModule(L);
    ASSERT_EQ(run("c = engine.TierC:create()"), "");
  }
  void TearDown() override {
    LuaBinding::closeState(L);
    lua_close(L);
  }
  std::string run(const std::string& code) { return scripttest::runChunk(L, code); }
  std::string global(const char* name) { return scripttest::globalText(L, name); }
  // Evaluates an expression to text.
  std::string eval(const std::string& expr) {
    std::string err = run("result = tostring(" + expr + ")");
    return err.empty() ? global("result") : "error: " + err;
  }

  engine::AutoreleasePool pool;
  lua_State* L = nullptr;
};

TEST_F(LuaMethodTablesTest, ThreeLevelsResolveToTheNearestClass) {
  EXPECT_EQ(eval("c:who()"), "B");  // TierB's, not TierA's
  EXPECT_EQ(eval("c:onlyA() .. c:onlyB() .. c:onlyC()"), "abc");
  EXPECT_EQ(eval("engine.TierA.who(c)"), "A");  // through the class table, as before
  EXPECT_EQ(eval("c.missing"), "nil");
  EXPECT_EQ(eval("c[1]"), "nil");
  EXPECT_EQ(eval("engine.TierC.onlyA == engine.TierA.onlyA"), "true");
  EXPECT_EQ(eval("tolua.type(c)"), "engine.TierC");
}

TEST_F(LuaMethodTablesTest, APropertyIsReadAndWrittenThroughItsAccessors) {
  // tolua++'s variables live in ".get"/".set" tables; a class with them keeps the full lookup.
  LuaBinding::openEngineModule(L);
  LuaBinding::beginClass(L, "TierB");
  tolua_variable(L, "side", getSide, setSide);
  LuaBinding::endClass(L);
  LuaBinding::closeEngineModule(L);
  ASSERT_EQ(run("c.side = 7"), "");
  EXPECT_EQ(eval("c.side"), "7");
  EXPECT_EQ(eval("c:who() .. c:onlyA()"), "Ba");
  EXPECT_EQ(eval("engine.TierA.who(c)"), "A");
  lua_getglobal(L, "c");
  EXPECT_EQ(static_cast<TierA*>(tolua_tousertype(L, -1, nullptr))->side, 7);  // not a peer field
  lua_pop(L, 1);
}

TEST_F(LuaMethodTablesTest, PeerFieldsAreFoundAndShadowMethodsAsBefore) {
  ASSERT_EQ(run("c.score = 5\n"
                "c.who = function() return 'peer' end"),
            "");
  EXPECT_EQ(eval("c.score"), "5");
  EXPECT_EQ(eval("c:who()"), "peer");  // a field set on the object comes first, as it did
  EXPECT_EQ(eval("c:onlyA()"), "a");
  EXPECT_EQ(eval("tolua.type(c)"), "engine.TierC");
  EXPECT_EQ(eval("engine.TierA.onlyA(c)"), "a");  // still passes the class checks
  // Another object of the class is untouched.
  EXPECT_EQ(eval("engine.TierC:create():who()"), "B");
}

TEST_F(LuaMethodTablesTest, ASetPeerTableWithALuaClassOverridesNativeMethods) {
  ASSERT_EQ(run("local Hero = {}\n"
                "Hero.__index = Hero\n"
                "function Hero:who() return 'hero' end\n"
                "function Hero:greet() return 'hi ' .. self:onlyC() end\n"
                "tolua.setpeer(c, setmetatable({hp = 3}, Hero))\n"
                "same = rawequal(engine.TierC:create(), c)"),
            "");
  EXPECT_EQ(eval("c:who()"), "hero");
  EXPECT_EQ(eval("c:greet()"), "hi c");
  EXPECT_EQ(eval("c.hp"), "3");
  EXPECT_EQ(eval("getmetatable(tolua.getpeer(c)) ~= nil"), "true");
  ASSERT_EQ(run("tolua.setpeer(c, nil)"), "");
  EXPECT_EQ(eval("c:who()"), "B");
  EXPECT_EQ(eval("c.hp"), "nil");
}

TEST_F(LuaMethodTablesTest, AnObjectWithAPeerIsStillCollectedByItsClass) {
  int before = g_alive;
  ASSERT_EQ(run("local o = engine.TierC:create(); o.tag = 1; o = nil"), "");
  EXPECT_EQ(g_alive, before + 1);
  pool.clear();
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(g_alive, before);
}

TEST_F(LuaMethodTablesTest, ClassesChangedAfterTheirSubclassesAreSeenBySubclassObjects) {
  // Natively: a function added to the base, and one of the base's replaced.
  LuaClassBinder<TierA>::extendEngine(L, "engine", "engine.TierA")
      .method("late", [](TierA*) { return std::string("late"); })
      .method("onlyA", [](TierA*) { return std::string("a2"); });
  EXPECT_EQ(eval("c:late()"), "late");
  EXPECT_EQ(eval("c:onlyA()"), "a2");
  // From a script: a new function on the base, and one on the middle class that shadows the
  // base's. (tolua++'s own event overflowed the stack on a write to a derived class table.)
  ASSERT_EQ(run("function engine.TierA:fromScript() return 'script' end\n"
                "function engine.TierB:late() return 'late in B' end"),
            "");
  EXPECT_EQ(eval("c:fromScript()"), "script");
  EXPECT_EQ(eval("c:late()"), "late in B");
  EXPECT_EQ(eval("engine.TierA.late(c)"), "late");
}

TEST_F(LuaMethodTablesTest, ABaseRegisteredAfterItsSubclassLendsItsFunctions) {
  LuaBinding::openEngineModule(L);
  LuaBinding::registerClass<Leaf>(L, "Leaf", "engine.Leaf", "engine.Later");
  LuaBinding::closeEngineModule(L);
  LuaBinding::openEngineModule(L);
  LuaClassBinder<TierA>(L, "engine", "Later", "engine.Later", "engine.Ref")
      .method("fromLater", [](TierA*) { return 42; });
  LuaBinding::closeEngineModule(L);
  Leaf leaf;
  LuaBinding::pushObject(L, &leaf, "engine.Leaf");
  lua_setglobal(L, "leaf");
  EXPECT_EQ(eval("leaf:fromLater()"), "42");
  ASSERT_EQ(run("leaf = nil"), "");
}

}  // namespace
