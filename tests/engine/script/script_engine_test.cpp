// The script host: its state set-up, global calls, function handles, the `require` loader and
// the engine's own script surface (engine.Director, engine.Node, engine.FileUtils, engine.Data).
#include "engine/script/script_engine.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
}

#include "engine/base/autorelease_pool.h"
#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "engine/script/lua_binding.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// A Ref class published without a base: tolua++ keeps its script objects in a table of its own.
class Standalone : public engine::Ref {
 public:
  Standalone() = default;
};
engine::LuaClassCheck g_standalone_check("Standalone");
// checkSelf raises a Lua error when the object is of the wrong class or has been cut loose, so the
// push is reached only with a live one. The name passed to it appears in the error text that a
// test below compares.
int lua_Standalone_ping(lua_State* L) {
  engine::LuaBinding::checkSelf<Standalone>(L, g_standalone_check, "lua_system_Standalone_ping");
  lua_pushstring(L, "pong");
  return 1;
}

// The counter belongs to the process and is not reset between tests, so a test has to compare it
// with a value taken beforehand.
int g_initializer_runs = 0;
// Leaves a trace on both sides: the counter tells how often it ran, the global tells that it ran
// on the state being looked at.
int countingInitializer(lua_State* L) {
  ++g_initializer_runs;
  lua_pushboolean(L, 1);
  lua_setglobal(L, "initializer_ran");
  return 0;
}

// The script engine and the director are made anew for each test, but FileUtils stays alive across
// them. Its settings are therefore saved in SetUp and put back in TearDown.
class ScriptEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::FileUtils* fu = engine::FileUtils::getInstance();
    saved_root_ = fu->getDefaultResourceRootPath();
    saved_writable_ = fu->getWritablePath();
    fu->setDefaultResourceRootPath(dir_.path());
    fu->setWritablePath(dir_.file("writable"));
    // With the database switch off, scripts are read from the files that the tests write into the
    // temporary directory.
    fu->setUseDB(false);
    se = engine::ScriptEngine::getInstance();
    L = se->getLuaState();
  }
  void TearDown() override {
    // The state is closed before the director goes, as script objects may still hold nodes and
    // scenes.
    engine::ScriptEngine::destroyInstance();
    engine::Director::destroyInstance();
    engine::FileUtils* fu = engine::FileUtils::getInstance();
    fu->setDefaultResourceRootPath(saved_root_);
    fu->setWritablePath(saved_writable_);
    fu->setUseDB(false);
  }

  std::string run(const std::string& code) { return scripttest::runChunk(L, code); }
  std::string global(const char* name) { return scripttest::globalText(L, name); }
  // The path is relative to the resource root, so a module for `require` needs the leading
  // "scripts/". A failed ASSERT here leaves only this helper; the test that called it goes on.
  void writeScript(const std::string& rel, const std::string& text) {
    ASSERT_TRUE(testsupport::writeFile(dir_.file(rel), text));
  }

  testsupport::TempDir dir_;
  std::string saved_root_;
  std::string saved_writable_;
  // Both pointers are borrowed from the engine singleton. A test that destroys and recreates the
  // engine has to fetch them again before it uses run() or global().
  engine::ScriptEngine* se = nullptr;
  lua_State* L = nullptr;
};

TEST_F(ScriptEngineTest, ExecuteStringReportsSuccessAndLogsFailures) {
  testsupport::LogCapture log;
  EXPECT_EQ(se->executeString("x = 1 + 1"), 0);
  EXPECT_EQ(global("x"), "2");
  // A runtime error and a syntax error give the same result, 1; only the logged text tells them
  // apart. Lua names a chunk loaded from a string after its source, which is why the source
  // appears in the message.
  EXPECT_EQ(se->executeString("error('bad chunk')"), 1);
  EXPECT_TRUE(log.contains("[LUA ERROR] [string \"error('bad chunk')\"]:1: bad chunk"));
  EXPECT_EQ(se->executeString("this is not lua"), 1);
  EXPECT_TRUE(log.mentions("[LUA ERROR] [string \"this is not lua\"]:1:"));
  // Failed chunks must not leave their error message on the stack, or it would grow with each
  // failure.
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptEngineTest, GlobalFunctionGetsItsArgumentsAndAMissingOneIsLogged) {
  testsupport::LogCapture log;
  ASSERT_EQ(se->executeString("function Update(t, dt) got = t .. ',' .. dt; return 3 end"), 0);
  // Arguments are pushed in order before the call, and the count tells how many belong to it: 1.5
  // becomes t and 0.25 becomes dt. Both are exact in binary, so their text has no rounding digits.
  se->pushNumber(1.5);
  se->pushFloat(0.25f);
  EXPECT_EQ(se->executeGlobalFunction("Update", 2), 3);
  EXPECT_EQ(global("got"), "1.5,0.25");
  se->pushInt(4);
  // The argument was already pushed when the lookup fails. The call returns 0 and must still take
  // the 4 off, which the stack check below confirms.
  EXPECT_EQ(se->executeGlobalFunction("Missing", 1), 0);
  EXPECT_TRUE(log.contains("[LUA ERROR] name 'Missing' does not represent a Lua function"));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptEngineTest, FunctionHandleLifeCycle) {
  testsupport::LogCapture log;
  // The script passes an anonymous function through keep(), which parks it in a global where the
  // native side can pick it up.
  ASSERT_EQ(se->executeString("function keep(f) handle_fn = f end\n"
                              "keep(function(a, b, c) sum = a + b + c; return sum end)"),
            0);
  lua_getglobal(L, "handle_fn");
  // Taking the reference leaves the function on the stack, so the caller pops it. The handle is an
  // integer above 0 that stays usable until it is released.
  int handle = se->referenceFunction(L, -1);
  lua_pop(L, 1);
  ASSERT_GT(handle, 0);
  se->pushInt(1);
  se->pushInt(2);
  se->pushInt(3);
  EXPECT_EQ(se->executeFunctionByHandle(handle, 3), 6);
  // Pushing by handle only puts the function on the stack without calling it; whoever pushes it
  // has to pop it.
  se->pushFunctionByHandle(handle);
  EXPECT_TRUE(lua_isfunction(L, -1));
  lua_pop(L, 1);
  se->releaseFunctionHandle(handle);
  // The global handle_fn still holds the function, so this failure comes from the released handle
  // and not from a collected function. The result is 0, with an error logged.
  EXPECT_EQ(se->executeFunctionByHandle(handle, 0), 0);
  EXPECT_TRUE(log.mentions("[LUA ERROR]"));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptEngineTest, ErroringHandleIsLoggedAndTheHostCarriesOn) {
  testsupport::LogCapture log;
  ASSERT_EQ(se->executeString("cb = function(n) error('failed with ' .. n) end"), 0);
  lua_getglobal(L, "cb");
  int handle = se->referenceFunction(L, -1);
  lua_pop(L, 1);
  se->pushInt(9);
  // An error inside the callback does not reach the caller as an exception or a Lua error. It is
  // logged and the result is 0, which cannot be told from a callback that returned 0.
  EXPECT_EQ(se->executeFunctionByHandle(handle, 1), 0);
  EXPECT_TRUE(log.contains(
      "[LUA ERROR] [string \"cb = function(n) error('failed with ' .. n) end\"]:1: failed with 9"));
  // A later chunk has to run normally, which shows that the error left the state usable.
  EXPECT_EQ(se->executeString("ok_after = true"), 0);
  se->releaseFunctionHandle(handle);
}

TEST_F(ScriptEngineTest, RequireMapsDotsToDirectoriesUnderScripts) {
  // The dot in 'ui.main' becomes a directory separator, and "scripts/" and ".lua" are added. The
  // chunk stores its first argument so the test can see what the loader passes to it.
  writeScript("scripts/ui/main.lua", "loaded_from = ...; return { answer = 42 }");
  ASSERT_EQ(run("local m = require('ui.main'); answer = m.answer"), "");
  EXPECT_EQ(global("answer"), "42");
  // The module receives the name as it was given to require, with the dot, and not the file path.
  EXPECT_EQ(global("loaded_from"), "ui.main");
}

TEST_F(ScriptEngineTest, RequireOfAMissingModuleLogsThePath) {
  testsupport::LogCapture log;
  // Two things happen: the loader logs the path it tried, then require raises its own error. Only
  // part of that error is compared, because require goes on to list what else it searched.
  std::string err = run("require('nope.deeper')");
  EXPECT_TRUE(log.contains("can not get file data of scripts/nope/deeper.lua"));
  EXPECT_NE(err.find("module 'nope.deeper' not found"), std::string::npos) << err;
}

TEST_F(ScriptEngineTest, RequireOfABrokenModuleRaisesTheLoadError) {
  writeScript("scripts/bad.lua", "local x = = 1");
  std::string err = run("require('bad')");
  // rfind with position 0 can match only at the start, so this tests for a prefix. The parser's
  // message follows it, and the next check finds the file path and line number there.
  EXPECT_EQ(err.rfind("error loading module bad from file scripts/bad.lua :\n\t", 0), 0u) << err;
  EXPECT_NE(err.find("scripts/bad.lua:1:"), std::string::npos) << err;
}

TEST_F(ScriptEngineTest, RequireReadsThroughTheDatabaseReaderWhenTheSwitchIsOn) {
  writeScript("scripts/game/rules.lua", "return 'from package'");
  engine::FileUtils* fu = engine::FileUtils::getInstance();
  std::string asked;
  // The same module exists as a file with other contents, so the returned text shows which source
  // was used. The lambda refers to a local of this test.
  fu->setDatabaseReader([&](const std::string& name, bool, bool) {
    asked = name;
    return engine::Data::fromString("return 'from database'");
  });
  fu->setUseDB(true);
  ASSERT_EQ(run("rules = require('game.rules')"), "");
  fu->setUseDB(false);
  // FileUtils outlives the test, so the reader has to be taken out before the local it captured
  // goes away. TearDown resets the switch but not the reader.
  fu->setDatabaseReader(nullptr);
  EXPECT_EQ(global("rules"), "from database");
  // The reader is asked for the full script path, so the dots are mapped before the source is
  // chosen.
  EXPECT_EQ(asked, "scripts/game/rules.lua");
}

TEST_F(ScriptEngineTest, ExecuteScriptFileRunsAFileThroughTheGameFileLookup) {
  testsupport::LogCapture log;
  writeScript("scripts/boot.lua", "booted = true");
  // Unlike require, this takes the path as it stands, with directory and extension. A file that
  // cannot be read gives 1 and a log line, with no error raised.
  EXPECT_EQ(se->executeScriptFile("scripts/boot.lua"), 0);
  EXPECT_EQ(global("booted"), "true");
  EXPECT_EQ(se->executeScriptFile("scripts/none.lua"), 1);
  EXPECT_TRUE(log.contains("can not get file data of scripts/none.lua"));
}

TEST_F(ScriptEngineTest, StateInitializersRunAtCreationAndAtOnceWhenLate) {
  int before = g_initializer_runs;
  // The registration outlives the engine instance, so states made by later tests in the same
  // process run this initializer as well.
  engine::ScriptEngine::addStateInitializer(countingInitializer);  // state exists: runs now
  EXPECT_EQ(g_initializer_runs, before + 1);
  EXPECT_EQ(global("initializer_ran"), "true");
  engine::ScriptEngine::destroyInstance();
  se = engine::ScriptEngine::getInstance();  // a new state runs it again
  // The old L belongs to the closed state. Both fixture pointers are refreshed before global()
  // reads from the new one.
  L = se->getLuaState();
  EXPECT_EQ(g_initializer_runs, before + 2);
  EXPECT_EQ(global("initializer_ran"), "true");
}

TEST_F(ScriptEngineTest, CustomAllocatorIsUsedForTheState) {
  static std::size_t calls = 0;
  // The allocator is taken up when a state is created, so the existing engine has to go before a
  // new allocator can have an effect.
  engine::ScriptEngine::destroyInstance();
  engine::ScriptEngine::setAllocator(
      [](void*, void* p, std::size_t, std::size_t n) -> void* {
        // The lambda has to capture nothing to convert to a plain function pointer, which is why
        // the counter is static. It keeps Lua's allocator contract: size 0 frees the block and
        // returns null, other sizes go to realloc, which allocates when p is null.
        ++calls;
        if (n == 0) {
          std::free(p);
          return nullptr;
        }
        return std::realloc(p, n);
      },
      nullptr);
  se = engine::ScriptEngine::getInstance();
  L = se->getLuaState();
  // Resetting the allocator here keeps it away from later tests. The state just made goes on using
  // the one it was created with, as the growing count below shows.
  engine::ScriptEngine::setAllocator(nullptr, nullptr);
  ASSERT_NE(L, nullptr);
  std::size_t at_start = calls;
  EXPECT_GT(at_start, 0u);
  // Filling a table with a hundred strings forces the running state to ask for more memory.
  EXPECT_EQ(se->executeString("local t = {} for i = 1, 100 do t[i] = tostring(i) end"), 0);
  EXPECT_GT(calls, at_start);
}

// With an allocator that cannot serve the state's first block there was no state at all, and
// start-up registered its groups on a null state.
TEST_F(ScriptEngineTest, StateFallsBackToTheSystemHeapWhenItsAllocatorFails) {
  engine::ScriptEngine::destroyInstance();
  engine::ScriptEngine::setAllocator(
      [](void*, void* p, std::size_t, std::size_t n) -> void* {
        // Each request for memory fails, including the first block of the state, so creation on
        // this allocator cannot succeed.
        if (n == 0) std::free(p);
        return nullptr;
      },
      nullptr);
  // The message is logged while the engine is being created, so the capture has to start before
  // getInstance.
  testsupport::LogCapture log;
  se = engine::ScriptEngine::getInstance();
  L = se->getLuaState();
  engine::ScriptEngine::setAllocator(nullptr, nullptr);
  ASSERT_NE(L, nullptr);
  EXPECT_TRUE(log.contains(
      "[LUA ERROR] cannot create the script state on its allocator; using the system heap"));
  // Finding engine.Node shows that the engine's classes were registered on the replacement state,
  // not merely that a state exists.
  EXPECT_EQ(se->executeString("x = engine.Node ~= nil and 1 or 0"), 0);
  EXPECT_EQ(global("x"), "1");
}

// ---- the engine's script surface ----

TEST_F(ScriptEngineTest, NodeSurface) {
  // Objects from create() are autoreleased; this pool holds their first references until the end
  // of the test.
  engine::AutoreleasePool pool;
  ASSERT_EQ(run("local n = engine.Node:create()\n"
                "local c = engine.Node:create()\n"
                "n:addChild(c)\n"
                "n:addChild(engine.Node:create(), 3)\n"
                "n:addChild(engine.Node:create(), 4, 77)\n"
                "count = n:getChildrenCount()\n"
                "c:setPosition(10, 20)\n"
                "px, py = c:getPosition()\n"
                "c:setVisible(false)\n"
                "vis = c:isVisible()\n"
                "c:setContentSize({width = 30, height = 40})\n"
                "local s = c:getContentSize()\n"
                "size = s.width .. 'x' .. s.height\n"
                "gui = c:getGUIType()\n"
                "parent_ok = rawequal(c:getParent(), n)\n"
                "c:removeFromParent()\n"
                "after = n:getChildrenCount()\n"
                "t = tolua.type(n)"),
            "");
  // The three forms of addChild, with one, two and three arguments, each add a child. Taking c out
  // again leaves the 2 checked further down.
  EXPECT_EQ(global("count"), "3");
  EXPECT_EQ(global("px"), "10");
  EXPECT_EQ(global("py"), "20");
  EXPECT_EQ(global("vis"), "false");
  EXPECT_EQ(global("size"), "30x40");
  EXPECT_EQ(global("gui"), "0");
  // rawequal bypasses metamethods, so getParent has to hand back the very script object that n
  // already is, not a second wrapper around the same node.
  EXPECT_EQ(global("parent_ok"), "true");
  EXPECT_EQ(global("after"), "2");
  EXPECT_EQ(global("t"), "engine.Node");
}

TEST_F(ScriptEngineTest, NodeCallErrorsUseTheFixedTexts) {
  testsupport::LogCapture log;
  // The object itself is not counted, so `true, 1` is reported as 2 arguments.
  EXPECT_EQ(run("engine.Node:create():setVisible(true, 1)"),
            "ferror in function 'lua_engine_Node_setVisible'.");
  EXPECT_TRUE(log.contains("setVisible has wrong number of arguments: 2, was expecting 1 \n"));
  // The method is called through the class table with a Director as its object, so the class check
  // on self is what fails.
  EXPECT_EQ(run("engine.Node.isVisible(engine.Director:getInstance())"),
            "ferror in function 'lua_engine_Node_isVisible'.");
  // select('#') counts results, which separates a call that returned nothing from one that
  // returned nil. Strings that are not numbers give 0 results and raise nothing.
  EXPECT_EQ(run("n = select('#', engine.Node:create():setPosition('a', 'b'))"), "");
  EXPECT_EQ(global("n"), "0");
  // An argument of the wrong class ends the call silently too.
  EXPECT_EQ(run("local n = engine.Node:create(); n:addChild(5); kids = n:getChildrenCount()"), "");
  EXPECT_EQ(global("kids"), "0");
}

TEST_F(ScriptEngineTest, SceneIsANodeAndRunsThroughTheDirector) {
  ASSERT_EQ(run("local d = engine.Director:getInstance()\n"
                "local s = engine.Scene:create()\n"
                "s:addChild(engine.Node:create())\n"
                "d:runWithScene(s)\n"
                "same = rawequal(d:getRunningScene(), s)\n"
                "t = tolua.type(d:getRunningScene())\n"
                "kids = d:getRunningScene():getChildrenCount()\n"
                "local w = d:getWinSize(); local v = d:getVisibleSize()\n"
                "sizes = type(w.width) .. type(w.height) .. type(v.width) .. type(v.height)\n"
                "scale = d:getContentScaleFactor()\n"
                "frames = d:getTotalFrames()\n"
                "sched = tolua.type(d:getScheduler())\n"
                "d:replaceScene(engine.Scene:create())"),
            "");
  EXPECT_EQ(global("same"), "true");
  EXPECT_EQ(global("t"), "engine.Scene");
  EXPECT_EQ(global("kids"), "1");
  // Only the types are compared, joined into one string, because this fixture sets no view that
  // would fix the sizes.
  EXPECT_EQ(global("sizes"), "numbernumbernumbernumber");
  EXPECT_EQ(global("scale"), "1");
  // runWithScene does not draw by itself; no frame is counted until mainLoop runs.
  EXPECT_EQ(global("frames"), "0");
  EXPECT_EQ(global("sched"), "engine.Scheduler");
}

TEST_F(ScriptEngineTest, SceneCreatedNativelyArrivesAsAScene) {
  engine::AutoreleasePool pool;
  engine::Node* scene = engine::Scene::create();
  // Both the pointer and the name passed say Node, yet the script sees engine.Scene: the object's
  // actual class decides its script type.
  engine::LuaBinding::pushRef(L, scene, "engine.Node");
  lua_setglobal(L, "s");
  ASSERT_EQ(run("t = tolua.type(s)"), "");
  EXPECT_EQ(global("t"), "engine.Scene");
}

TEST_F(ScriptEngineTest, ScriptKeepsANativeNodeAliveUntilCollected) {
  engine::Node* node = nullptr;
  {
    // The inner pool ends before the counts are read, which drops the reference from create(). The
    // test's retain is then the only one, so the numbers below are exact.
    engine::AutoreleasePool pool;
    node = engine::Node::create();
    node->retain();  // the test's own reference, once the pool let go of its own
  }
  engine::LuaBinding::pushRef(L, node, "engine.Node");
  lua_setglobal(L, "n");
  // One reference is the test's and one was taken by pushRef for the script object. Collecting
  // that object has to give back exactly the second.
  EXPECT_EQ(node->getReferenceCount(), 2u);
  ASSERT_EQ(run("n = nil; collectgarbage(); collectgarbage()"), "");
  EXPECT_EQ(node->getReferenceCount(), 1u);
  node->release();
}

TEST_F(ScriptEngineTest, RemovedScriptObjectRaisesInvalidCobjAndIsNotReleasedAgain) {
  engine::Node* node = nullptr;
  {
    engine::AutoreleasePool pool;
    node = engine::Node::create();
    node->retain();
  }
  engine::LuaBinding::pushRef(L, node, "engine.Node");
  lua_setglobal(L, "n");
  // A successful call first shows that the object works, and the 5 lets the test see later that
  // the refused call changed nothing.
  ASSERT_EQ(run("n:setTag(5)"), "");
  // This cuts the script object loose while the native node lives on. The node's script_id returns
  // to 0 and later calls from the script raise an error.
  se->removeScriptObjectByObject(node);
  EXPECT_EQ(node->script_id, 0);
  EXPECT_EQ(run("n:setTag(6)"), "invalid 'cobj' in function 'lua_engine_Node_setTag'");
  EXPECT_EQ(node->getTag(), 5);
  // The count is taken after the cut, so that collecting the dead script object can be shown to
  // release nothing.
  unsigned count = node->getReferenceCount();
  ASSERT_EQ(run("n = nil; collectgarbage(); collectgarbage()"), "");
  EXPECT_EQ(node->getReferenceCount(), count);
  // The script's reference is the native side's to drop once it is cut loose.
  while (node->getReferenceCount() > 1) node->release();
  node->release();
}

TEST_F(ScriptEngineTest, RemovedScriptObjectOfAClassWithoutABaseIsCutLooseToo) {
  // Registration works in nested pairs: the module is opened, the class registered and then begun,
  // functions are added, and both are closed in reverse order. The empty last argument of
  // registerClass is what leaves this class without a base.
  engine::LuaBinding::openGlobalModule(L);
  engine::LuaBinding::registerClass<Standalone>(L, "Standalone", "Standalone", "");
  engine::LuaBinding::beginClass(L, "Standalone");
  engine::LuaBinding::addFunction(L, "ping", lua_Standalone_ping);
  engine::LuaBinding::endClass(L);
  engine::LuaBinding::closeGlobalModule(L);
  // The new object starts with the creator's reference and pushRef adds the script's, so two
  // releases are needed at the end. No pool is involved.
  auto* object = new Standalone;
  engine::LuaBinding::pushRef(L, object, "Standalone");
  lua_setglobal(L, "s");
  ASSERT_EQ(run("p = s:ping()"), "");
  EXPECT_EQ(global("p"), "pong");
  se->removeScriptObjectByObject(object);
  EXPECT_EQ(run("s:ping()"), "invalid 'cobj' in function 'lua_system_Standalone_ping'");
  object->release();  // the script's reference
  object->release();  // the creator's
}

TEST_F(ScriptEngineTest, FileUtilsSurface) {
  writeScript("notes.txt", "hello notes");
  // The script turns the database switch off again before it reads notes.txt, so the text and both
  // existence checks come from the temporary directory.
  ASSERT_EQ(run("local f = engine.FileUtils:getInstance()\n"
                "before = f:isUseDB()\n"
                "f:setUseDB(true)\n"
                "after = f:isUseDB()\n"
                "f:setUseDB(false)\n"
                "wp = f:getWritablePath()\n"
                "text = f:getStringFromFile('notes.txt')\n"
                "exists = f:isFileExist('notes.txt')\n"
                "missing = f:isFileExist('none.txt')"),
            "");
  EXPECT_EQ(global("before"), "false");
  EXPECT_EQ(global("after"), "true");
  // The path was set without a trailing slash and comes back with one.
  EXPECT_EQ(global("wp"), dir_.file("writable") + "/");
  EXPECT_EQ(global("text"), "hello notes");
  EXPECT_EQ(global("exists"), "true");
  EXPECT_EQ(global("missing"), "false");
}

TEST_F(ScriptEngineTest, DataSurfaceKeepsBinaryBytes) {
  // C++ turns the doubled backslash into a single one, and Lua then reads \0 as a zero byte. The
  // string has 5 bytes, and a length taken at the first zero would give 2. The comparison happens
  // inside Lua, so the zero byte does not have to pass through a C string.
  ASSERT_EQ(run("local d = engine.Data:create('ab\\0cd')\n"
                "size = d:getSize()\n"
                "back = d:toString() == 'ab\\0cd'\n"
                "empty = engine.Data:create():getSize()\n"
                "t = tolua.type(d)"),
            "");
  EXPECT_EQ(global("size"), "5");
  EXPECT_EQ(global("back"), "true");
  EXPECT_EQ(global("empty"), "0");
  EXPECT_EQ(global("t"), "engine.Data");
  // The global keeps the Data object from being collected while the native side uses the pointer
  // obtained below.
  ASSERT_EQ(run("kept = engine.Data:create('xyz')"), "");
  lua_getglobal(L, "kept");
  engine::Data* data = nullptr;
  EXPECT_TRUE(engine::luaval_to_data(L, -1, &data));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->toString(), "xyz");
  lua_pushnumber(L, 3);
  // Index -1 now means the number just pushed, which is not a Data, so the conversion refuses it.
  // The next line clears both this number and `kept` from the stack.
  EXPECT_FALSE(engine::luaval_to_data(L, -1, &data));
  lua_settop(L, 0);
}

}  // namespace
