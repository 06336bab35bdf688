// The binding layer on a state of its own, with a small test-only class hierarchy:
//   engine.TestShape (Ref) <- engine.TestCircle       (engine group, reference tracked)
//   TestQuest                                         (system group, deleted when collected)
#include "engine/script/lua_binding.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

extern "C" {
#include <lualib.h>
}

#include "engine/base/autorelease_pool.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Raised by the constructors and lowered by the destructors. The tests compare them with a value
// saved at their start, not with zero, so objects that are alive for other reasons do not matter.
int g_shapes_alive = 0;
int g_quests_alive = 0;

// The default side gives a fresh shape the area 1, which is how a test sees that a refused setSide
// changed nothing. The area is virtual, so the one function bound on the base class also serves
// derived objects.
class TestShape : public engine::Ref {
 public:
  TestShape() { ++g_shapes_alive; }
  ~TestShape() override { --g_shapes_alive; }
  virtual double area() const { return side * side; }
  double side = 1.0;
};

// The factor 3 keeps the results whole and different from those of the base: side 2 gives 12 here
// and 4 for a plain shape.
class TestCircle : public TestShape {
 public:
  double area() const override { return 3.0 * side * side; }
  double radius() const { return side; }
};

// Not registered: reaches scripts as its nearest registered kind, the pushed type.
class TestSquare : public TestShape {};

// Has no reference count, so an instance pushed as owned by the script can only end through
// delete. The counter shows whether that happened once.
class TestQuest {
 public:
  TestQuest() { ++g_quests_alive; }
  ~TestQuest() { --g_quests_alive; }
  int period = 0;
};

using engine::LuaBinding;
// These outlive the Lua state of a single test: the fixture opens a new state each time while the
// same check objects go on being used. Whatever a check remembers must stay right when the state
// changes.
engine::LuaClassCheck g_shape_check("engine.TestShape");
engine::LuaClassCheck g_circle_check("engine.TestCircle");
engine::LuaClassCheck g_quest_check("TestQuest");

// Native objects handed to the script by the tests.
TestShape* g_returned = nullptr;

// Called with a colon, so the class table sits at index 1 and is not counted as an argument:
// create(7) has a stack top of 2 and an argc of 1.
int lua_engine_TestShape_create(lua_State* L) {
  const char* kBinding = "lua_engine_TestShape_create";
  LuaBinding::checkClassTable(L, g_shape_check, kBinding);
  int argc = lua_gettop(L) - 1;
  if (argc == 0) {
    LuaBinding::pushNewRef(L, new TestShape, "engine.TestShape");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "create", argc, 0, kBinding);
}

// Returns whatever g_returned holds, declared as the base type.
int lua_engine_TestShape_getReturned(lua_State* L) {
  // The type is given here as the bare class name, not as "engine.TestShape", so this push also
  // exercises the lookup from class name to registered type. The test that set g_returned keeps
  // its own reference.
  LuaBinding::pushRef(L, g_returned, "TestShape");
  return 1;
}

int lua_engine_TestShape_setSide(lua_State* L) {
  const char* kBinding = "lua_engine_TestShape_setSide";
  auto* cobj = LuaBinding::checkSelf<TestShape>(L, g_shape_check, kBinding);
  int argc = lua_gettop(L) - 1;
  if (argc == 1) {
    double side;
    // A failed conversion returns no results and raises nothing, and the side is left as it was.
    // Success returns true, so a script can tell the two apart by the number of results.
    if (!engine::luaval_to_number(L, 2, &side, "setSide")) return 0;
    cobj->side = side;
    lua_pushboolean(L, 1);
    return 1;
  }
  return LuaBinding::wrongMemberArgs(L, "setSide", argc, 1, kBinding);
}

int lua_engine_TestShape_area(lua_State* L) {
  auto* cobj = LuaBinding::checkSelf<TestShape>(L, g_shape_check, "lua_engine_TestShape_area");
  lua_pushnumber(L, cobj->area());
  return 1;
}

int lua_engine_TestCircle_radius(lua_State* L) {
  // The manual form of the check reports a wrong object with the "argument #1 is ..." text, where
  // checkSelf gives the short "ferror" message.
  auto* cobj =
      LuaBinding::checkSelfManual<TestCircle>(L, g_circle_check, "lua_engine_TestCircle_radius");
  lua_pushnumber(L, cobj->radius());
  return 1;
}

int lua_system_TestQuest_new(lua_State* L) {
  const char* kBinding = "lua_system_TestQuest_new";
  LuaBinding::checkClassTable(L, g_quest_check, kBinding);
  int argc = lua_gettop(L) - 1;
  if (argc == 0) {
    LuaBinding::pushOwned(L, new TestQuest, "TestQuest");
    return 1;
  }
  return LuaBinding::wrongStaticArgs(L, "new", argc, 0, kBinding);
}

int lua_system_TestQuest_getPeriod(lua_State* L) {
  auto* cobj =
      LuaBinding::checkSelf<TestQuest>(L, g_quest_check, "lua_system_TestQuest_getPeriod");
  lua_pushnumber(L, cobj->period);
  return 1;
}

// Checks neither self nor arguments and returns a string where getPeriod returns a number. A test
// can thus see from the result that the replacement ran, and can call it without any object.
int lua_system_TestQuest_manualPeriod(lua_State* L) {
  lua_pushstring(L, "manual");
  return 1;
}

// Bases are registered before the classes that name them, and functions are added between
// beginClass and endClass. TestCircle gets only radius, so setSide and area on a circle have to be
// found through its link to TestShape.
int register_test_classes(lua_State* L) {
  LuaBinding::openEngineModule(L);
  LuaBinding::registerClass<engine::Ref>(L, "Ref", "engine.Ref", "");
  LuaBinding::registerClass<TestShape>(L, "TestShape", "engine.TestShape", "engine.Ref");
  LuaBinding::beginClass(L, "TestShape");
  LuaBinding::addFunction(L, "create", lua_engine_TestShape_create);
  LuaBinding::addFunction(L, "getReturned", lua_engine_TestShape_getReturned);
  LuaBinding::addFunction(L, "setSide", lua_engine_TestShape_setSide);
  LuaBinding::addFunction(L, "area", lua_engine_TestShape_area);
  LuaBinding::endClass(L);
  LuaBinding::registerClass<TestCircle>(L, "TestCircle", "engine.TestCircle",
                                        "engine.TestShape");
  LuaBinding::beginClass(L, "TestCircle");
  LuaBinding::addFunction(L, "radius", lua_engine_TestCircle_radius);
  LuaBinding::endClass(L);
  LuaBinding::closeEngineModule(L);

  LuaBinding::openGlobalModule(L);
  // The collect mode makes the collector delete the object and print a line, which the finaliser
  // test looks for on standard output.
  LuaBinding::registerClass<TestQuest>(L, "TestQuest", "TestQuest", "",
                                       engine::LuaCollect::kDeleteAndLog);
  LuaBinding::beginClass(L, "TestQuest");
  LuaBinding::addFunction(L, "new", lua_system_TestQuest_new);
  LuaBinding::addFunction(L, "getPeriod", lua_system_TestQuest_getPeriod);
  LuaBinding::endClass(L);
  LuaBinding::closeGlobalModule(L);
  return 0;
}

class LuaBindingTest : public ::testing::Test {
 protected:
  // The order matters: the binding layer is opened on a state that already has the standard
  // libraries, and the classes are registered on top of it.
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    LuaBinding::openState(L);
    register_test_classes(L);
  }
  // The binding layer is closed while the state still exists, because it is handed that state. The
  // pointer is cleared so that the next test does not start with an object this one has released.
  void TearDown() override {
    LuaBinding::closeState(L);
    lua_close(L);
    g_returned = nullptr;
  }

  // Gives an empty string when the chunk ran and the error text when it raised, so comparing with
  // "" is the check for success.
  std::string run(const std::string& code) { return scripttest::runChunk(L, code); }
  std::string global(const char* name) { return scripttest::globalText(L, name); }
  // An unreachable userdata with a finaliser needs two cycles: the first runs the finaliser, the
  // second frees the memory and whatever only that userdata kept reachable.
  void fullGc() { lua_gc(L, LUA_GCCOLLECT, 0); lua_gc(L, LUA_GCCOLLECT, 0); }

  lua_State* L = nullptr;
};

// Self is not counted, so the call has two arguments where one is expected. The member form of the
// message has a blank before the line break, which the static form lacks.
TEST_F(LuaBindingTest, MemberCallWithOneArgumentTooManyLogsTheCountsAndRaises) {
  testsupport::LogCapture log;
  std::string err = run("local s = engine.TestShape:create(); s:setSide(1, 2)");
  EXPECT_EQ(err, "ferror in function 'lua_engine_TestShape_setSide'.");
  EXPECT_TRUE(log.contains("setSide has wrong number of arguments: 2, was expecting 1 \n"));
}

TEST_F(LuaBindingTest, StaticCallWithWrongCountLogsWithoutTheBlank) {
  testsupport::LogCapture log;
  std::string err = run("engine.TestShape:create(7)");
  EXPECT_EQ(err, "ferror in function 'lua_engine_TestShape_create'.");
  EXPECT_TRUE(log.contains("create has wrong number of arguments: 1, was expecting 0\n"));
}

// The dot call puts a plain table where the colon call would pass the class table.
TEST_F(LuaBindingTest, StaticCallOnSomethingElseThanTheClassTableRaises) {
  EXPECT_EQ(run("engine.TestShape.create({})"),
            "ferror in function 'lua_engine_TestShape_create'.");
}

TEST_F(LuaBindingTest, StringWhereANumberIsExpectedEndsTheCallSilently) {
  // select('#') tells no result at all from a single nil: n would be 1 if the binding returned
  // nil.
  ASSERT_EQ(run("local s = engine.TestShape:create()\n"
                "n = select('#', s:setSide('abc'))\n"
                "a = s:area()"),
            "");
  EXPECT_EQ(global("n"), "0");
  EXPECT_EQ(global("a"), "1");  // unchanged side
}

// Covers a number, a string, a plain table, no argument at all and a real object of an unrelated
// class. A missing self belongs here, while an explicit nil gets the "invalid 'cobj'" message of
// the next test.
TEST_F(LuaBindingTest, CallOnANonObjectRaisesFerror) {
  const char* cases[] = {"engine.TestShape.setSide(5, 1)", "engine.TestShape.setSide('x', 1)",
                         "engine.TestShape.setSide({}, 1)", "engine.TestShape.setSide()",
                         "engine.TestShape.setSide(TestQuest:new(), 1)"};
  for (const char* code : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(run(code), "ferror in function 'lua_engine_TestShape_setSide'.");
  }
}

TEST_F(LuaBindingTest, CallOnNilOrADetachedObjectRaisesInvalidCobj) {
  EXPECT_EQ(run("engine.TestShape.setSide(nil, 1)"),
            "invalid 'cobj' in function 'lua_engine_TestShape_setSide'");

  TestShape* shape = new TestShape;
  g_returned = shape;
  ASSERT_EQ(run("held = engine.TestShape:getReturned(); held:setSide(2)"), "");
  // Warm the cached check, then cut the native object loose.
  LuaBinding::detachObject(L, shape, "engine.TestShape");
  EXPECT_EQ(run("held:setSide(3)"), "invalid 'cobj' in function 'lua_engine_TestShape_setSide'");
  EXPECT_EQ(shape->side, 2.0);
  // The script no longer owns its reference: the creator's one is left.
  EXPECT_EQ(shape->getReferenceCount(), 2u);
  // The count is still 2 after the detach: one reference from new and one taken by the push. Both
  // have to be released here, since the collector can no longer reach the shape.
  shape->release();
  shape->release();
}

TEST_F(LuaBindingTest, HandWrittenCheckUsesToluasArgumentForm) {
  std::string err = run("engine.TestCircle.radius(engine.TestShape:create())");
  // A search from the end limited to position 0 means "starts with". More text may follow the
  // message, so the whole string is not compared.
  EXPECT_EQ(err.rfind("error in function 'lua_engine_TestCircle_radius'.", 0), 0u) << err;
  EXPECT_NE(err.find("argument #1 is 'engine.TestShape'; 'engine.TestCircle' expected."),
            std::string::npos)
      << err;
}

TEST_F(LuaBindingTest, ObjectReachesTheScriptWithItsMostDerivedType) {
  TestCircle* circle = new TestCircle;
  circle->side = 2.0;
  g_returned = circle;
  ASSERT_EQ(run("local c = engine.TestShape:getReturned()\n"
                "t = tolua.type(c)\n"
                "r = c:radius()\n"
                "a = c:area()\n"
                "same = rawequal(c, engine.TestShape:getReturned())"),
            "");
  EXPECT_EQ(global("t"), "engine.TestCircle");
  EXPECT_EQ(global("r"), "2");
  EXPECT_EQ(global("a"), "12");  // the base's function, reached through the base link
  EXPECT_EQ(global("same"), "true");
  // Collecting first makes the script give up its reference, which leaves the creator's as the
  // last one for the release below.
  fullGc();
  circle->release();
}

TEST_F(LuaBindingTest, DerivedObjectPassesTheBaseCheckBeforeAndAfterTheCacheIsWarm) {
  TestCircle* circle = new TestCircle;
  g_returned = circle;
  // Both types go through the same check in turn, so an answer remembered for one must not break
  // the other. The last round sets sides 3 and 4, which gives 9 and 3 * 4 * 4 = 48.
  ASSERT_EQ(run("local c = engine.TestShape:getReturned()\n"
                "local s = engine.TestShape:create()\n"
                "for i = 1, 3 do s:setSide(i); c:setSide(i + 1) end\n"
                "a1, a2 = s:area(), c:area()"),
            "");
  EXPECT_EQ(global("a1"), "9");
  EXPECT_EQ(global("a2"), "48");
  // The reverse still has to fail once the checks have been used: a plain shape is no circle.
  EXPECT_EQ(run("engine.TestCircle.radius(engine.TestShape:create())").find("error in function"),
            0u);
  fullGc();
  circle->release();
}

TEST_F(LuaBindingTest, UnregisteredRunTimeTypeFallsBackToThePushedType) {
  TestSquare* square = new TestSquare;
  g_returned = square;
  ASSERT_EQ(run("t = tolua.type(engine.TestShape:getReturned())"), "");
  EXPECT_EQ(global("t"), "engine.TestShape");  // the class name "TestShape" mapped to its type
  fullGc();
  square->release();
}

TEST_F(LuaBindingTest, PushingWithAnUnregisteredTypePushesNil) {
  testsupport::LogCapture log;
  // A local object works here because the push ends in nil, so no script value is left that refers
  // to it or could try to delete it.
  TestQuest quest;
  LuaBinding::pushObject(L, &quest, "NotAType");
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_TRUE(lua_isnil(L, -1));
  EXPECT_TRUE(log.contains("[LUA ERROR] type 'NotAType' is not registered; pushed nil"));
  lua_settop(L, 0);
}

// The two lookups have different keys, the C++ run-time type and the bare class name, and both
// lead to the registered name. An unknown key gives a null pointer, not an empty string.
TEST_F(LuaBindingTest, TypeMapKnowsTypesAndClassNames) {
  EXPECT_STREQ(LuaBinding::typeNameOf(typeid(TestCircle)), "engine.TestCircle");
  EXPECT_STREQ(LuaBinding::typeNameOfClass("TestShape"), "engine.TestShape");
  EXPECT_EQ(LuaBinding::typeNameOf(typeid(int)), nullptr);
  EXPECT_EQ(LuaBinding::typeNameOfClass("Nothing"), nullptr);
}

TEST_F(LuaBindingTest, ScriptHeldRefStaysAliveUntilCollected) {
  int before = g_shapes_alive;
  {
    engine::AutoreleasePool pool;
    ASSERT_EQ(run("kept = engine.TestShape:create()"), "");
  }  // the creator's autoreleased reference is gone; the script's keeps it
  EXPECT_EQ(g_shapes_alive, before + 1);
  ASSERT_EQ(run("kept:setSide(4); a = kept:area()"), "");
  EXPECT_EQ(global("a"), "16");
  ASSERT_EQ(run("kept = nil"), "");
  fullGc();
  EXPECT_EQ(g_shapes_alive, before);
}

TEST_F(LuaBindingTest, PushingTheSameRefTwiceRetainsItOnce) {
  TestShape* shape = new TestShape;
  g_returned = shape;
  ASSERT_EQ(run("x = engine.TestShape:getReturned(); y = engine.TestShape:getReturned()"), "");
  // One reference is the creator's and one is shared by x and y, as both pushes give the same
  // script object. The script_id is non-zero while the script holds the shape and returns to 0
  // with the collection.
  EXPECT_EQ(shape->getReferenceCount(), 2u);
  EXPECT_NE(shape->script_id, 0);
  ASSERT_EQ(run("x = nil; y = nil"), "");
  fullGc();
  EXPECT_EQ(shape->getReferenceCount(), 1u);
  EXPECT_EQ(shape->script_id, 0);
  shape->release();
}

TEST_F(LuaBindingTest, CollectedSystemObjectIsDeletedAndPrintsItsFinaliserLine) {
  int before = g_quests_alive;
  ASSERT_EQ(run("q = TestQuest:new(); p = q:getPeriod()"), "");
  EXPECT_EQ(g_quests_alive, before + 1);
  // The finaliser line goes to standard output, so it is captured there and not by LogCapture. The
  // capture starts before q is cleared, because a collection may run at any allocation after that.
  testing::internal::CaptureStdout();
  ASSERT_EQ(run("q = nil"), "");
  fullGc();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("luabindings: finalizing LUA object (TestQuest)"), std::string::npos) << out;
  EXPECT_EQ(g_quests_alive, before);
}

TEST_F(LuaBindingTest, CollectorCalledWithAnythingButOneObjectRaisesToluasTexts) {
  // rawget reads the collector from the class table itself, without going through metatables. A
  // wrong type gets the argument form of the error, while nil gets a message about self.
  std::string err = run("rawget(TestQuest, '.collector')(5)");
  EXPECT_EQ(err.rfind("error in function 'delete'.", 0), 0u) << err;
  EXPECT_NE(err.find("argument #1 is 'number'; 'TestQuest' expected."), std::string::npos);
  EXPECT_EQ(run("rawget(TestQuest, '.collector')(nil)"), "invalid 'self' in function 'delete'");
}

// The direct call deletes the quest at once, yet q still holds the script object, whose native
// pointer must now count as gone. A second delete at the collection would leave the counter at one
// below the saved value.
TEST_F(LuaBindingTest, CollectorCalledByAScriptDoesNotDeleteTwice) {
  int before = g_quests_alive;
  testing::internal::CaptureStdout();
  ASSERT_EQ(run("q = TestQuest:new(); rawget(TestQuest, '.collector')(q)"), "");
  EXPECT_EQ(g_quests_alive, before);
  EXPECT_EQ(run("q:getPeriod()"), "invalid 'cobj' in function 'lua_system_TestQuest_getPeriod'");
  ASSERT_EQ(run("q = nil"), "");
  fullGc();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_quests_alive, before);
}

TEST_F(LuaBindingTest, HandWrittenAdditionsReplaceAndSkipMissingClasses) {
  // One name already exists and is replaced, the other is new. A missing class gives false and is
  // not created, and each of the calls must leave the stack level.
  EXPECT_TRUE(LuaBinding::addToGlobalClass(L, "TestQuest",
                                           {{"getPeriod", lua_system_TestQuest_manualPeriod},
                                            {"extra", lua_system_TestQuest_manualPeriod}}));
  EXPECT_FALSE(LuaBinding::addToGlobalClass(L, "NoSuchClass",
                                            {{"f", lua_system_TestQuest_manualPeriod}}));
  EXPECT_TRUE(LuaBinding::addToEngineClass(L, "engine.TestCircle",
                                           {{"radius", lua_system_TestQuest_manualPeriod}}));
  EXPECT_FALSE(LuaBinding::addToEngineClass(L, "engine.Missing",
                                            {{"f", lua_system_TestQuest_manualPeriod}}));
  EXPECT_EQ(lua_gettop(L), 0);
  ASSERT_EQ(run("local q = TestQuest:new(); p, e = q:getPeriod(), q:extra()\n"
                "r = engine.TestCircle.radius()\n"
                "missing = NoSuchClass == nil"),
            "");
  EXPECT_EQ(global("p"), "manual");
  EXPECT_EQ(global("e"), "manual");
  EXPECT_EQ(global("r"), "manual");
  EXPECT_EQ(global("missing"), "true");
}

TEST_F(LuaBindingTest, ProtectTurnsAnExceptionIntoAScriptError) {
  // Lua takes a plain function pointer, so the outer lambda cannot capture anything and gets the
  // state as its parameter. Only the inner one, run by protect, may capture it.
  lua_pushcfunction(L, [](lua_State* S) -> int {
    return LuaBinding::protect(S, "lua_test_throws", []() -> int {
      throw std::runtime_error("bad thing");
    });
  });
  lua_setglobal(L, "throws");
  lua_pushcfunction(L, [](lua_State* S) -> int {
    return LuaBinding::protect(S, "lua_test_raises", [S]() -> int {
      return LuaBinding::raiseMessage(S, "plain script error");
    });
  });
  lua_setglobal(L, "raises");
  // A C++ exception is reported with the binding's name in front, while an error raised on purpose
  // for the script passes through protect unchanged.
  EXPECT_EQ(run("throws()"), "lua_test_throws: bad thing");
  EXPECT_EQ(run("raises()"), "plain script error");
}

// ---- conversions ----

TEST_F(LuaBindingTest, IntegerConversionTable) {
  // Fractions are cut towards zero, and values above the 32-bit range keep their low 32 bits:
  // 0xFF00FF00 is 4278255360, less 2^32 that is -16711936. NaN and infinity are refused, as are
  // strings that are not numeric.
  struct Case {
    const char* expr;
    bool ok;
    int value;
  } cases[] = {
      {"5", true, 5},          {"-7", true, -7},        {"2.9", true, 2},
      {"'12'", true, 12},      {"4294967295", true, -1}, {"0xFF00FF00", true, -16711936},
      {"'abc'", false, 0},     {"nil", false, 0},       {"{}", false, 0},
      {"0/0", false, 0},       {"1/0", false, 0},       {"true", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    ASSERT_EQ(run(std::string("v = ") + c.expr), "");
    lua_getglobal(L, "v");
    // The start value shows that a failed conversion leaves the output untouched; a converter that
    // wrote 0 before returning false would be caught.
    int out = 12345;
    EXPECT_EQ(engine::luaval_to_int32(L, -1, &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 12345);
    lua_pop(L, 1);
  }
}

TEST_F(LuaBindingTest, OtherConversionsReportWhetherTheyConverted) {
  ASSERT_EQ(run("vals = {1.5, 'x\\0y', true, {x = 3, y = 4}, {r = 300, g = 20, b = -1},"
                " {r = 1, g = 2, b = 3}, {width = 5, height = 6}, function() end}"),
            "");
  lua_getglobal(L, "vals");
  int t = lua_gettop(L);
  // Pushes one element and returns its absolute index. The elements pile up until the final
  // lua_settop, which does no harm because t is absolute too.
  auto at = [&](int i) { lua_rawgeti(L, t, i); return lua_gettop(L); };

  double d = 0;
  EXPECT_TRUE(engine::luaval_to_number(L, at(1), &d));
  EXPECT_EQ(d, 1.5);
  EXPECT_FALSE(engine::luaval_to_number(L, at(3), &d));

  std::string s;
  EXPECT_TRUE(engine::luaval_to_std_string(L, at(2), &s));
  // The explicit length keeps the zero byte, so all three bytes are compared. The C string
  // conversion further down ends at that zero and gives just "x".
  EXPECT_EQ(s, std::string("x\0y", 3));
  EXPECT_TRUE(engine::luaval_to_std_string(L, at(1), &s));
  EXPECT_EQ(s, "1.5");
  EXPECT_FALSE(engine::luaval_to_std_string(L, at(4), &s));
  lua_pushnil(L);
  // Nil counts as a successful conversion to an empty string, unlike the table before it, which is
  // refused.
  EXPECT_TRUE(engine::luaval_to_std_string(L, -1, &s));
  EXPECT_EQ(s, "");
  const char* cs = nullptr;
  EXPECT_TRUE(engine::luaval_to_cstring(L, at(2), &cs));
  EXPECT_STREQ(cs, "x");
  EXPECT_FALSE(engine::luaval_to_cstring(L, at(3), &cs));

  bool b = false;
  EXPECT_TRUE(engine::luaval_to_boolean(L, at(3), &b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(engine::luaval_to_boolean(L, at(1), &b));

  engine::Vec2 v;
  EXPECT_TRUE(engine::luaval_to_vec2(L, at(4), &v));
  EXPECT_EQ(v, engine::Vec2(3, 4));
  EXPECT_FALSE(engine::luaval_to_vec2(L, at(1), &v));

  engine::Color3B c3;
  EXPECT_TRUE(engine::luaval_to_color3b(L, at(5), &c3));
  // Components are clamped to 0..255, not wrapped: 300 becomes 255 and -1 becomes 0.
  EXPECT_EQ(c3, engine::Color3B(255, 20, 0));
  engine::Color4B c4;
  EXPECT_TRUE(engine::luaval_to_color4b(L, at(6), &c4));
  // The table has no alpha, and a missing one is taken as opaque, 255.
  EXPECT_EQ(c4, engine::Color4B(1, 2, 3, 255));
  EXPECT_FALSE(engine::luaval_to_color4b(L, at(2), &c4));

  engine::Size sz;
  EXPECT_TRUE(engine::luaval_to_size(L, at(7), &sz));
  EXPECT_EQ(sz, engine::Size(5, 6));

  int handle = 0;
  EXPECT_FALSE(engine::luaval_to_function(L, at(1), &handle));
  EXPECT_TRUE(engine::luaval_to_function(L, at(8), &handle));
  EXPECT_GT(handle, 0);
  LuaBinding::releaseFunction(L, handle);
  lua_settop(L, 0);
}

TEST_F(LuaBindingTest, PushedValuesRoundTrip) {
  engine::vec2_to_luaval(L, engine::Vec2(1.5f, -2));
  engine::Vec2 v;
  EXPECT_TRUE(engine::luaval_to_vec2(L, -1, &v));
  EXPECT_EQ(v, engine::Vec2(1.5f, -2));
  engine::color4b_to_luaval(L, engine::Color4B(9, 8, 7, 6));
  engine::Color4B c;
  EXPECT_TRUE(engine::luaval_to_color4b(L, -1, &c));
  EXPECT_EQ(c, engine::Color4B(9, 8, 7, 6));
  lua_settop(L, 0);
}

// ---- function handles ----

TEST_F(LuaBindingTest, FunctionHandleIsCalledWithItsArgumentsUntilReleased) {
  testsupport::LogCapture log;
  ASSERT_EQ(run("f = function(a, b) calls = (calls or 0) + 1; return a * b end"), "");
  lua_getglobal(L, "f");
  // Referencing leaves the function on the stack, so the caller pops it. From then on the handle
  // has to be released by its owner.
  int handle = LuaBinding::referenceFunction(L, -1);
  lua_pop(L, 1);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(run("f = nil"), "");
  fullGc();  // the registry keeps the function alive

  lua_pushnumber(L, 6);
  lua_pushnumber(L, 7);
  // The call takes its two arguments off the stack and leaves no result there; 6 * 7 comes back as
  // the return value only.
  EXPECT_EQ(LuaBinding::executeFunction(L, handle, 2), 42);
  EXPECT_EQ(lua_gettop(L), 0);

  LuaBinding::releaseFunction(L, handle);
  lua_pushnumber(L, 1);
  // A released handle gives 0 and still removes its argument, so a caller need not clean up after
  // a failure. That calls stays at 1 proves that the function did not run again.
  EXPECT_EQ(LuaBinding::executeFunction(L, handle, 1), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_TRUE(log.contains("[LUA ERROR] function refid '" + std::to_string(handle) +
                           "' does not reference a Lua function"));
  EXPECT_EQ(global("calls"), "1");

  lua_pushnumber(L, 1);
  EXPECT_EQ(LuaBinding::referenceFunction(L, -1), 0);  // not a function
  lua_pop(L, 1);
}

TEST_F(LuaBindingTest, ErroringHandleLogsTheLuaError) {
  testsupport::LogCapture log;
  ASSERT_EQ(run("g = function() error('boom') end"), "");
  lua_getglobal(L, "g");
  int handle = LuaBinding::referenceFunction(L, -1);
  lua_pop(L, 1);
  // A failed call returns 0, the same as a function that returned 0, so only the log tells them
  // apart. The stack must be level here as well, without a leftover error message.
  EXPECT_EQ(LuaBinding::executeFunction(L, handle, 0), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_TRUE(log.contains("[LUA ERROR] [string \"g = function() error('boom') end\"]:1: boom"));
  EXPECT_TRUE(log.mentions("stack traceback:"));
  LuaBinding::releaseFunction(L, handle);
}

// A handle whose function returned an infinity, NaN or a number beyond 64 bits went through
// an undefined cast (math.huge gave 0 here, so "non-zero means done" callers missed it).
TEST_F(LuaBindingTest, HandleResultsBeyondTheIntegerRangeAreSaturated) {
  // Values beyond 64 bits go to the nearest int limit and NaN gives 0. Those that fit 64 bits keep
  // their low 32 bits instead: 2^32 + 5 gives 5 and 0xFFFFFFFF gives -1. This differs from
  // luaval_to_int32, which refuses NaN and infinity.
  struct Case {
    const char* value;
    int expected;
  } cases[] = {
      {"math.huge", INT_MAX}, {"-math.huge", INT_MIN}, {"1e300", INT_MAX}, {"-1e300", INT_MIN},
      {"0/0", 0},             {"2^32 + 5", 5},         {"-7.9", -7},       {"0xFFFFFFFF", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(run(std::string("f = function() return ") + c.value + " end"), "");
    lua_getglobal(L, "f");
    int handle = LuaBinding::referenceFunction(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(LuaBinding::executeFunction(L, handle, 0), c.expected);
    LuaBinding::releaseFunction(L, handle);
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

// Native code may hold on to a handle after its release. As the same function gets a new number
// the second time, the stale one calls nothing and gives 0.
TEST_F(LuaBindingTest, HandlesAreNotReused) {
  ASSERT_EQ(run("f = function() return 1 end"), "");
  lua_getglobal(L, "f");
  int a = LuaBinding::referenceFunction(L, -1);
  LuaBinding::releaseFunction(L, a);
  int b = LuaBinding::referenceFunction(L, -1);
  lua_pop(L, 1);
  EXPECT_NE(a, b);
  EXPECT_EQ(LuaBinding::executeFunction(L, a, 0), 0);
  EXPECT_EQ(LuaBinding::executeFunction(L, b, 0), 1);
  LuaBinding::releaseFunction(L, b);
}

}  // namespace
