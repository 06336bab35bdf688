// The declarative binding form on a state of its own: a small Ref class with overloads,
// lambdas, object arguments and results, a system-group class the script owns, and a
// hand-written extension.
#include "engine/script/lua_class_binder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <lualib.h>
}

#include "engine/base/autorelease_pool.h"
#include "engine/script/lua_api_catalog.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using engine::LuaBinding;
using engine::LuaClassBinder;

// Gadget and Holder both count here, up in the constructor and down in the destructor, so a test
// should compare with a value taken beforehand and not read it as the number of one class.
int g_alive = 0;

class Gadget : public engine::Ref {
 public:
  Gadget() { ++g_alive; }
  ~Gadget() override { --g_alive; }
  // The new object's reference goes to the autorelease pool, so the caller owns nothing and a pool
  // must exist when a script calls create.
  static Gadget* create() { return static_cast<Gadget*>((new Gadget)->autorelease()); }
  void setSize(float w, float h) { size = engine::Size(w, h); }
  void setSize(const engine::Size& s) { size = s; }
  const engine::Size& getSize() const { return size; }
  void setName(const std::string& n) { name = n; }
  const std::string& getName() const { return name; }
  // The cast keeps the sum signed: a = -3 and b = 2 give -1 directly, where a mixed sum would
  // first turn a into a large unsigned value.
  int add(int a, unsigned b) { return a + static_cast<int>(b); }
  bool attach(Gadget* other) {
    // A plain pointer without a retain: the partner must be kept alive elsewhere, as the identity
    // test does with its script global b.
    partner = other;
    return other != nullptr;
  }
  Gadget* getPartner() const { return partner; }
  // Lets a C++ exception leave a bound method; the entry has to turn it into a Lua error that
  // carries the what() text.
  void fail() { throw std::runtime_error("gadget broke"); }
  std::vector<int> digits() const { return {1, 2, 3}; }

  engine::Size size;
  std::string name;
  Gadget* partner = nullptr;
  // 0 stands for "no function received yet"; the handle test relies on real handles being greater
  // than 0.
  int last_handle = 0;
};

// Not a Ref, so there is no reference count to share: the script owns what Holder:new() returns,
// and the Lua collector has to delete it.
class Holder {
 public:
  Holder() { ++g_alive; }
  ~Holder() { --g_alive; }
  int value = 7;
  int get() const { return value; }
};

// Ref is registered before Gadget, which names "engine.Ref" as its base. Each module is closed
// before the next one is opened.
void registerClasses(lua_State* L) {
  LuaBinding::openEngineModule(L);
  LuaBinding::registerClass<engine::Ref>(L, "Ref", "engine.Ref", "");
  // The binder is a temporary, so it is gone at the end of this chain, before closeEngineModule
  // runs. luaOverload picks one setSize by its parameter types, since the bare name is ambiguous.
  // handWritten() and logWrongCount() take no name and follow the method they are meant for:
  // strict then reports "error in function" where the other entries say "ferror", and quiet logs a
  // wrong count without raising an error.
  LuaClassBinder<Gadget>(L, "engine", "Gadget", "engine.Gadget", "engine.Ref")
      .constructor()
      .function("create", &Gadget::create)
      .method("setSize", engine::luaOverload<float, float>(&Gadget::setSize),
              engine::luaOverload<const engine::Size&>(&Gadget::setSize))
      .method("getSize", &Gadget::getSize)
      .method("setName", &Gadget::setName)
      .method("getName", &Gadget::getName)
      .method("add", &Gadget::add)
      .method("attach", &Gadget::attach)
      .method("getPartner", &Gadget::getPartner)
      .method("fail", &Gadget::fail)
      .method("digits", &Gadget::digits)
      .method("both", [](Gadget* g) { return std::make_tuple(g->size.width, g->name); })
      .method("onEvent",
              [](Gadget* g, engine::LuaFunctionArg f, int tag) {
                // Only the number is kept. The Lua function behind it stays registered until
                // someone passes the handle to releaseFunction.
                g->last_handle = f.handle;
                return tag;
              })
      .method("strict", [](Gadget*, int v) { return v; })
      .handWritten()
      .method("quiet", [](Gadget*, int v) { return v; })
      .logWrongCount();
  LuaBinding::closeEngineModule(L);

  LuaBinding::openGlobalModule(L);
  // kDeleteAndLog makes collection delete the object and print a line, which the collection test
  // looks for on standard output. The class goes into the global module, so scripts write Holder
  // and not engine.Holder.
  LuaClassBinder<Holder>(L, "system", "Holder", "Holder", "", engine::LuaCollect::kDeleteAndLog)
      .constructor()
      .memberCountLine()
      .method("get", &Holder::get);
  LuaBinding::closeGlobalModule(L);
}

class LuaClassBinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    LuaBinding::openState(L);
    registerClasses(L);
  }
  // closeState still needs a live lua_State, so it comes before lua_close.
  void TearDown() override {
    LuaBinding::closeState(L);
    lua_close(L);
  }
  // Gives the error text of the chunk, or an empty string when it ran through. Only globals can be
  // read afterwards with global(); locals end with their chunk.
  std::string run(const std::string& code) { return scripttest::runChunk(L, code); }
  std::string global(const char* name) { return scripttest::globalText(L, name); }

  // As a member it is built before SetUp and destroyed after TearDown, so it spans every create()
  // of a test as well as lua_close.
  engine::AutoreleasePool pool;
  lua_State* L = nullptr;
};

TEST_F(LuaClassBinderTest, EntriesConvertArgumentsAndPushResults) {
  // The order matters for the expected values: the table form of setSize runs after the two-number
  // form, so both() reports width 5 and not 3. The vector from digits() arrives as a table counted
  // from 1, hence "3:3" for its length and third element.
  ASSERT_EQ(run("local g = engine.Gadget:create()\n"
                "g:setSize(3, 4); local s = g:getSize(); w, h = s.width, s.height\n"
                "g:setSize({width = 5, height = 6}); w2 = g:getSize().width\n"
                "g:setName('box'); name = g:getName()\n"
                "sum = g:add(2, 3)\n"
                "local d = g:digits(); digits = #d .. ':' .. d[3]\n"
                "bw, bn = g:both()\n"
                "t = tolua.type(engine.Gadget:new())"),
            "");
  EXPECT_EQ(global("w"), "3");
  EXPECT_EQ(global("h"), "4");
  EXPECT_EQ(global("w2"), "5");
  EXPECT_EQ(global("name"), "box");
  EXPECT_EQ(global("sum"), "5");
  EXPECT_EQ(global("digits"), "3:3");
  EXPECT_EQ(global("bw"), "5");
  EXPECT_EQ(global("bn"), "box");
  EXPECT_EQ(global("t"), "engine.Gadget");
}

TEST_F(LuaClassBinderTest, ObjectArgumentsAndResultsKeepTheirIdentityAndReferences) {
  // rawequal ignores metamethods, so it holds only if getPartner pushes the very same Lua value.
  // attach(5) must end before the C++ method runs: it returns nothing, and the partner is still b
  // afterwards. b never got a partner, and its null pointer arrives as nil.
  ASSERT_EQ(run("a = engine.Gadget:create(); b = engine.Gadget:create()\n"
                "ok = a:attach(b); same = rawequal(a:getPartner(), b)\n"
                "refused = select('#', a:attach(5))\n"
                "none = a:getPartner() == b and b:getPartner() == nil"),
            "");
  EXPECT_EQ(global("ok"), "true");
  EXPECT_EQ(global("same"), "true");
  EXPECT_EQ(global("refused"), "0");
  EXPECT_EQ(global("none"), "true");
}

TEST_F(LuaClassBinderTest, FailuresKeepTheGeneratedTexts) {
  // An empty error means the chunk must succeed. The logged counts leave out self, so add(1) is
  // reported as 1. Calls with a dot pass self by hand: 5 fails the type check, while nil gets past
  // it and is stopped by the null object check with its own text.
  struct Case {
    const char* code;
    const char* error;
    const char* line;  // expected log line, or ""
  } cases[] = {
      {"engine.Gadget:create():add(1)", "ferror in function 'lua_engine_Gadget_add'.",
       "add has wrong number of arguments: 1, was expecting 2 \n"},
      {"engine.Gadget:create():setSize(1, 2, 3)", "ferror in function 'lua_engine_Gadget_setSize'.",
       "setSize has wrong number of arguments: 3, was expecting 2 \n"},
      {"engine.Gadget:create(1)", "ferror in function 'lua_engine_Gadget_create'.",
       "create has wrong number of arguments: 1, was expecting 0\n"},
      {"engine.Gadget.add(5, 1, 2)", "ferror in function 'lua_engine_Gadget_add'.", ""},
      {"engine.Gadget.add(nil, 1, 2)", "invalid 'cobj' in function 'lua_engine_Gadget_add'", ""},
      {"engine.Gadget.create({})", "ferror in function 'lua_engine_Gadget_create'.", ""},
      {"engine.Gadget:create():fail()", "lua_engine_Gadget_fail: gadget broke", ""},
      {"engine.Gadget:create():quiet()", "",
       "quiet has wrong number of arguments: 0, was expecting 1 \n"},
      {"Holder:new(1)", "ferror in function 'lua_system_Holder_new'.",
       "new has wrong number of arguments: 1, was expecting 0 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh capture for each row, so a line logged by an earlier case cannot satisfy a later
    // one.
    testsupport::LogCapture log;
    EXPECT_EQ(run(c.code), c.error);
    if (*c.line) {
      EXPECT_TRUE(log.contains(c.line));
    }
  }
  std::string err = run("engine.Gadget.strict(Holder:new(), 1)");
  // rfind with position 0 can match only at the start, so this is a prefix check; the rest of the
  // message is left open.
  EXPECT_EQ(err.rfind("error in function 'lua_engine_Gadget_strict'.", 0), 0u) << err;
  EXPECT_EQ(lua_gettop(L), 0);
}

// The self check of an entry leaves the metatable it compared above the arguments; the
// script must still get exactly the entry's results, none of what lies below them.
TEST_F(LuaClassBinderTest, AnEntryReturnsExactlyItsResults) {
  ASSERT_EQ(run("g = engine.Gadget:create(); g:setName('box')"), "");
  struct Case {
    const char* call;
    const char* count;
  } cases[] = {
      {"g:setName('box')", "0"},       {"g:getName()", "1"}, {"g:both()", "2"},
      {"g:setSize(1, 2)", "0"},        {"g:getSize()", "1"}, {"g:add(1, 'x')", "0"},
      {"engine.Gadget:create()", "1"}, {"g:attach(g)", "1"}, {"g:digits()", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // select('#') counts the values actually returned, trailing nils included, so one leftover
    // stack slot would raise the count.
    ASSERT_EQ(run(std::string("n = select('#', ") + c.call + ")"), "");
    EXPECT_EQ(global("n"), c.count);
  }
  ASSERT_EQ(run("a, b, c = g:both(); t = type(c)"), "");
  EXPECT_EQ(global("t"), "nil");
  EXPECT_EQ(lua_gettop(L), 0);
}

// A script that passes a wrong value every frame must not write a line every frame.
TEST_F(LuaClassBinderTest, AnArgumentThatDoesNotConvertEndsTheCallAndIsLoggedOncePerBurst) {
  testsupport::LogCapture quiet;
  ASSERT_EQ(run("engine.Gadget:create():add(1, 'x')"), "");
  EXPECT_TRUE(quiet.lines().empty());  // silent unless asked for

  // The switch takes no lua_State and would outlast this fixture, so the test turns it off again
  // at its end.
  LuaBinding::setLogConversionFailures(true);
  testsupport::LogCapture log;
  ASSERT_EQ(run("g = engine.Gadget:create(); g:setName('kept')\n"
                "for i = 1, 50 do n = select('#', g:add(1, 'x')) end\n"
                "name = g:getName()"),
            "");
  EXPECT_EQ(global("n"), "0");
  EXPECT_EQ(global("name"), "kept");
  // Numbered by stack position: self is #1, the 1 is #2 and 'x' is #3.
  const std::string first =
      "lua_engine_Gadget_add: argument #3 does not convert to integer; call ignored";
  EXPECT_TRUE(log.contains(first));
  // getName succeeded after the loop, yet no count has been written: success of another entry does
  // not end the burst of add.
  ASSERT_EQ(log.lines().size(), 1u);
  // The burst ends with the next call that works: one line with the count.
  ASSERT_EQ(run("g:add(1, 2)"), "");
  // Of the 50 failed calls the first was logged in full, which leaves 49 to count.
  EXPECT_TRUE(log.contains(first + " (repeated 49 times)"));
  EXPECT_EQ(log.lines().size(), 2u);
  LuaBinding::setLogConversionFailures(false);
}

TEST_F(LuaClassBinderTest, AFunctionArgumentBecomesAHandleOnlyWhenTheCallGoesThrough) {
  // The function converts but the tag 'no' does not, so the call is dropped and no handle may
  // reach the lambda.
  ASSERT_EQ(run("g = engine.Gadget:create()\n"
                "r1 = select('#', g:onEvent(function() end, 'no'))"),
            "");
  EXPECT_EQ(global("r1"), "0");
  lua_getglobal(L, "g");
  // Popping the value is fine because the script global g still holds the object.
  auto* g = static_cast<Gadget*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  EXPECT_EQ(g->last_handle, 0);
  ASSERT_EQ(run("r2 = g:onEvent(function() return 41 end, 9)"), "");
  EXPECT_EQ(global("r2"), "9");
  ASSERT_GT(g->last_handle, 0);
  EXPECT_EQ(LuaBinding::executeFunction(L, g->last_handle, 0), 41);
  LuaBinding::releaseFunction(L, g->last_handle);
}

TEST_F(LuaClassBinderTest, ScriptOwnedObjectsAreCollectedByTheirClass) {
  int before = g_alive;
  testing::internal::CaptureStdout();
  // Clearing h drops the last reference, so a full collection can finalize the object.
  ASSERT_EQ(run("local h = Holder:new(); v = h:get(); h = nil; collectgarbage(); collectgarbage()"),
            "");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(global("v"), "7");
  EXPECT_EQ(g_alive, before);
  EXPECT_NE(out.find("luabindings: finalizing LUA object (Holder)"), std::string::npos);
}

TEST_F(LuaClassBinderTest, ExtendingAMissingClassDoesNothing) {
  {
    // On a missing class the binder still accepts chained calls but registers nothing, so callers
    // need not test present() first.
    auto b = LuaClassBinder<Holder>::extendGlobal(L, "system", "NoSuchClass");
    EXPECT_FALSE(b.present());
    b.method("get", &Holder::get).handWritten();
  }
  {
    auto b = LuaClassBinder<Gadget>::extendEngine(L, "engine", "engine.Gadget");
    EXPECT_TRUE(b.present());
    // Registering an existing name again replaces the entry for every object of the class.
    b.method("getName", [](Gadget*) { return std::string("replaced"); });
  }
  // Checked after both scopes have closed, so whatever the binders put on the stack must be gone
  // once they are destroyed.
  EXPECT_EQ(lua_gettop(L), 0);
  ASSERT_EQ(run("n = engine.Gadget:create():getName()"), "");
  EXPECT_EQ(global("n"), "replaced");
}

TEST_F(LuaClassBinderTest, EntriesAreRecordedWithTheirScriptTypes) {
  // The catalog is a single shared instance that registerClasses fills from SetUp, so no script
  // has to run first.
  const engine::LuaApiClass* c = engine::LuaApiCatalog::instance().find("engine.Gadget");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->base_type_name, "engine.Ref");
  auto find = [&](const char* name) -> const engine::LuaApiFunction* {
    // Iterates by reference because the address of the element is returned; a copy would dangle.
    for (const auto& f : c->functions)
      if (f.name == name) return &f;
    return nullptr;
  };
  const engine::LuaApiFunction* set_size = find("setSize");
  ASSERT_NE(set_size, nullptr);
  ASSERT_EQ(set_size->forms.size(), 2u);
  // Forms stand in registration order. float is recorded as "number" and int as "integer"; a
  // pointer result gets "|nil", and a tuple becomes a comma-separated list. The object parameter
  // of a lambda is not listed.
  EXPECT_EQ(set_size->forms[0].params, (std::vector<std::string>{"number", "number"}));
  EXPECT_EQ(set_size->forms[1].params, (std::vector<std::string>{"engine.Size"}));
  EXPECT_EQ(find("getPartner")->forms[0].result, "engine.Gadget|nil");
  EXPECT_EQ(find("both")->forms[0].result, "number, string");
  EXPECT_EQ(find("onEvent")->forms[0].params, (std::vector<std::string>{"function", "integer"}));
  EXPECT_TRUE(find("create")->is_static);
}

}  // namespace
