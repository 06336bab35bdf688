// engine.MyParticleSystem as the scripts reach it: Create from a script file placed in a node,
// the controls, the play-end listener and argument checking.
#include "particle_system/particle_bindings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "engine/base/director.h"
#include "engine/scene/scene.h"
#include "engine/script/script_engine.h"
#include "mesh/ent_3d.h"
#include "particle_system/entity_particle_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_technique.h"
#include "tests/engine/script/script_test_support.h"
#include "tests/support/headless_director.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "world/lua_world.h"
#include "world/scene/game_scene.h"
#include "world/scene/render_group.h"

namespace particle_system {
namespace {

// Runs Lua chunks against a headless director and checks the result from both sides: through
// values read back into Lua, and through the C++ nodes the scripts made. SetUp registers the
// bindings, writes a small effect file and leaves a running scene in the Lua global "scene", which
// the chunks use. The effects advance when frames() turns the main loop.
class ParticleBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both binding groups have to be registered before the Lua state is fetched below, or the
    // scripts would not find the engine classes they name.
    RegisterParticleScriptGroup();
    // SetUp runs for each test but the static is initialised once per process, so the initializer
    // is not added again. This relies on the list of initializers outliving destroyInstance in
    // TearDown.
    static const bool world_group =
        (engine::ScriptEngine::addStateInitializer(register_all_world), true);
    (void)world_group;
    // The third argument is the frame time: each frame is 0.1 s, so ten of them make up the
    // 1-second cycle of the spark effect.
    stage.reset(new testsupport::HeadlessDirector(32, 32, 0.1, assets.path()));
    ASSERT_NE(stage->view(), nullptr);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Create looks up "spark".
    std::ofstream(assets.file("spark.xml"))
        << "<ParticleSystem><cycle_total_time>1</cycle_total_time><Technique>"
           "<render type=\"Billboard\"/><Emitter type=\"Point\"/></Technique></ParticleSystem>";
    ParticleDataManager::SharedParticleDataMgr()->SetScriptDirectory(assets.path() + "/");
    // Borrowed from the script engine; it dangles once TearDown destroys the engine.
    L = engine::ScriptEngine::getInstance()->getLuaState();
    ASSERT_EQ(
        run("scene = engine.GameScene:create(); engine.Director:getInstance():runWithScene(scene)"),
        "");
  }
  // The script engine goes first, so what Lua globals such as fx and scene still hold is let go
  // while the director exists. The particle data goes last, after the stage and its effects.
  void TearDown() override {
    engine::ScriptEngine::destroyInstance();
    stage.reset();
    ParticleDataManager::PurgeParticleDataMgr();
  }
  // Gives an empty string on success and the error text otherwise. The message is copied out
  // before the stack is cleared, and clearing it keeps leftovers of one chunk from piling up under
  // the next.
  std::string run(const std::string& code) {
    std::string r = scripttest::runChunk(L, code);
    lua_settop(L, 0);
    return r;
  }
  // The value travels through the global _v as text, so booleans and nil compare as "true" and
  // "nil". If the expression fails, the failure is recorded but _v keeps its earlier value, which
  // is then returned.
  std::string text(const std::string& expr) {
    EXPECT_EQ(run("_v = tostring(" + expr + ")"), "");
    return scripttest::globalText(L, "_v");
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) stage->director()->mainLoop();
  }

  testsupport::TempDir assets;
  std::unique_ptr<testsupport::HeadlessDirector> stage;
  lua_State* L = nullptr;
};

TEST_F(ParticleBindingsTest, CreatePlacesACopyThatPlaysOnceAndCallsTheListener) {
  ASSERT_EQ(run("ended = 0\n"
                "fx = engine.MyParticleSystem:Create('spark', scene, 91)\n"
                "fx:setPosition(10, 12)\n"
                "fx:SetPlayEndListener(function() ended = ended + 1 end)"),
            "");
  // Two levels up, because the effect is a child of the render group for 91 and that group is a
  // child of the scene.
  EXPECT_EQ(text("fx:getParent() ~= nil and fx:getParent():getParent() == scene"), "true");
  EXPECT_EQ(text("select(1, fx:getPosition())"), "10");
  // A point as the scene's conversions give it, like any node.
  ASSERT_EQ(run("fx:setPosition({x = 3, y = 4})"), "");
  EXPECT_EQ(text("select(2, fx:getPosition())"), "4");
  // 0.5 s in, half the cycle: too early for the listener.
  frames(5);
  EXPECT_EQ(text("ended"), "0");
  frames(10);  // the 1-second cycle is over
  EXPECT_EQ(text("ended"), "1");
  EXPECT_EQ(text("fx:isVisible()"), "false");
  // Another 0.5 s after the end shows that the listener is not called again for a finished effect.
  frames(5);
  EXPECT_EQ(text("ended"), "1");
}

TEST_F(ParticleBindingsTest, ControlsReachTheSystem) {
  // The order matters at the end: ResetData comes after SetEnabled(false), and the checks below
  // depend on what it undoes and what it leaves.
  ASSERT_EQ(run("fx = engine.MyParticleSystem:Create('spark', scene, 40)\n"
                "fx:SetCycle(true); fx:SetTimeOut(9); fx:SetStopEmitted(true)\n"
                "fx:SetParticleSystemScale(2, 3, 4); fx:SetZRotation(1.5)\n"
                "fx:SetEnabled(false); fx:ResetData()\n"
                "empty = engine.MyParticleSystem:new('named')"),
            "");
  auto* scene = static_cast<world::GameScene*>(stage->director()->getRunningScene());
  ASSERT_NE(scene->getRenderGroup(40), nullptr);
  MyParticleSystem* fx = nullptr;
  // The group may hold other nodes, so the cast picks out the effect; a node of another type
  // leaves fx as it was. With several effects the last would win, but this test puts just one in
  // group 40.
  for (engine::Node* n : scene->getRenderGroup(40)->getChildren())
    fx = dynamic_cast<MyParticleSystem*>(n) ? static_cast<MyParticleSystem*>(n) : fx;
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->GetScene(), scene);
  EXPECT_TRUE(fx->IsCycle());
  EXPECT_FLOAT_EQ(fx->GetTimeOut(), 9.0f);
  // The system passes the stop flag on to its techniques, so it is read from the technique here.
  EXPECT_TRUE(fx->GetTechnique(0)->IsStopEmitted());
  EXPECT_FLOAT_EQ(fx->GetParticleSystemScale().z, 4.0f);
  EXPECT_TRUE(fx->IsEnabled());   // ResetData enables
  EXPECT_FALSE(fx->isVisible());  // but leaves the node hidden
  EXPECT_EQ(fx->GetRenderGroupID(), 40);
  // An effect made with new takes a name but loads no script, so it has nothing below it.
  EXPECT_EQ(text("empty:getChildrenCount()"), "0");
}

TEST_F(ParticleBindingsTest, WrongArgumentsAreReportedAndAMissingEffectIsEmpty) {
  testsupport::LogCapture log;
  // The colon call's own object is not counted, so this is one argument. The call raises a Lua
  // error, which run returns as text, besides writing the log line.
  EXPECT_NE(run("engine.MyParticleSystem:Create('spark')"), "");
  EXPECT_TRUE(log.mentions("Create has wrong number of arguments: 1, was expecting 3"));
  // A missing script file is no Lua error: the script gets an object it can go on calling, and the
  // log alone tells of the failure.
  ASSERT_EQ(run("fx = engine.MyParticleSystem:Create('no_such_effect', scene, 40)"), "");
  EXPECT_TRUE(log.mentions("Create MyParticleSystem Error"));
  EXPECT_EQ(text("fx ~= nil"), "true");
  EXPECT_EQ(text("engine.MyParticleSystem:Create('', scene, 40)"), "nil");
}

}  // namespace
}  // namespace particle_system

namespace particle_system {
namespace {

// SetEntityAnimation reaches every entity of the system's entity renderers (not its other
// renderers): each entity is asked for the animation with its weight and loop flag, and a
// weight of 0 takes it back. The count of renderers that took it is returned.
TEST_F(ParticleBindingsTest, SetEntityAnimationBlendsTheEntitiesAnimations) {
  // The entity technique names no mesh, so the test needs no mesh files. The billboard technique
  // is there to be passed over, which makes the expected count 1 and not 2.
  std::ofstream(assets.file("beast.xml"))
      << "<ParticleSystem><Technique><particle_quota>2</particle_quota><render type=\"Entity\"/>"
         "</Technique><Technique><render type=\"Billboard\"/></Technique></ParticleSystem>";
  ASSERT_EQ(run("fx = engine.MyParticleSystem:Create('beast', scene, 50)\n"
                "n = fx:SetEntityAnimation('walk', 0.6, true)\n"
                "fx:SetEntityAnimation('wave', 0.4, false)"),
            "");
  EXPECT_EQ(text("n"), "1");
  auto* scene = static_cast<world::GameScene*>(stage->director()->getRunningScene());
  MyParticleSystem* fx = nullptr;
  for (engine::Node* node : scene->getRenderGroup(50)->getChildren())
    fx = dynamic_cast<MyParticleSystem*>(node) ? static_cast<MyParticleSystem*>(node) : fx;
  ASSERT_NE(fx, nullptr);
  auto* r = dynamic_cast<EntityParticleRenderer*>(fx->GetTechnique(0)->GetRender());
  ASSERT_NE(r, nullptr);
  // The quota of 2 gives the renderer two entities, made before any particle is emitted.
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_NE(r->GetEntity(i), nullptr);
    // Maps each requested animation's name to its loop flag. The second request adds "wave" beside
    // "walk" without replacing it, and the requests can be read though no mesh is loaded.
    const auto& asked = r->GetEntity(i)->GetRequestedAnimations();
    ASSERT_EQ(asked.count("walk"), 1u);
    EXPECT_TRUE(asked.at("walk"));
    ASSERT_EQ(asked.count("wave"), 1u);
    EXPECT_FALSE(asked.at("wave"));
  }
  // Weight 0 drops the entry for "wave" altogether, so its count is 0, while "walk" stays
  // requested.
  ASSERT_EQ(run("fx:SetEntityAnimation('wave', 0, false)"), "");
  EXPECT_EQ(r->GetEntity(0)->GetRequestedAnimations().count("wave"), 0u);
  EXPECT_EQ(r->GetEntity(0)->GetRequestedAnimations().count("walk"), 1u);
}

}  // namespace
}  // namespace particle_system
