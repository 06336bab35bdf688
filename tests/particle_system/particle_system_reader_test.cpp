// ParticleSystemReader: the script structure, keyword case rules, affector order, dyn
// elements, bad input and the writer's round trip.
#include "particle_system/particle_system_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "particle_system/billboard_particle_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_technique.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace particle_system {
namespace {

// Every test parses into the shared data manager. Purging it in TearDown drops the templates, so
// the next test can use the same names again and gets a fresh reader.
class ParticleSystemReaderTest : public ::testing::Test {
 protected:
  void TearDown() override { ParticleDataManager::PurgeParticleDataMgr(); }

  // Within one test, a second call with the same name returns the first template and ignores the
  // text, so a test that parses several scripts must name them apart.
  MyParticleSystem* Parse(const std::string& text, const std::string& name = "fx") {
    return ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(text, name, name);
  }
  // Reads an attribute back as text. The buffer starts zeroed, so a failed read gives an empty
  // string. EXPECT is used because an ASSERT can't appear in a function that returns a value.
  std::string Get(ParticleAttribute* o, const char* k) {
    char buf[512] = {0};
    EXPECT_TRUE(o->GetAttribute(k, buf, sizeof buf)) << k;
    return buf;
  }
};

// One script mixes valid input with input to be skipped: a root of another name, a keyword and a
// value in other letter case, a repeated renderer, an unknown dyn_type, an empty element, and
// emitters with an unknown or absent type.
TEST_F(ParticleSystemReaderTest, BuildsTechniquesEmittersAffectorsAndRenderer) {
  MyParticleSystem* s = Parse(R"(<?xml version="1.0"?>
<!-- any root name loads -->
<Effect is_cycle="false">
  <cycle_total_time>2</cycle_total_time>
  <Technique>
    <name>sparks</name>
    <particle_quota>20</particle_quota>
    <is_local>0</is_local>
    <render type="Billboard"><texture_name>a.png</texture_name></render>
    <render type="Billboard"><billboard_type>PERPENDICULAR_SELF</billboard_type></render>
    <Emitter type="Box">
      <Emission_Rate>25</Emission_Rate>
      <size>10 20 30</size>
      <emitter_color>1 0 0 1</emitter_color>
      <end_color>0 0 1</end_color>
      <dyn type="velocity" dyn_type="random"><min>5</min><max>6</max></dyn>
      <dyn type="live_time" dyn_type="bogus"><value>9</value></dyn>
      <live_time></live_time>
    </Emitter>
    <Emitter type="Teapot"><emission_rate>1</emission_rate></Emitter>
    <Emitter><emission_rate>1</emission_rate></Emitter>
  </Technique>
  <technique><name>ignored</name></technique>
</Effect>)");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsTemplate());
  EXPECT_FALSE(s->IsCycle());
  EXPECT_FLOAT_EQ(s->GetTimeOut(), 2.0f);
  // The lower-case <technique> is not counted: element names for the structure are case-sensitive,
  // while keywords such as Emission_Rate are not.
  ASSERT_EQ(s->GetNumTechniques(), 1);
  ParticleTechnique* t = s->GetTechnique(0);
  EXPECT_EQ(t->GetName(), "sparks");
  EXPECT_EQ(t->GetVisualParticleQuota(), 20);
  EXPECT_EQ(t->GetLocalSpace(), 0);
  // The second render element replaced the first.
  auto* r = dynamic_cast<BillboardParticleRenderer*>(t->GetRender());
  ASSERT_NE(r, nullptr);
  // Mode 4 shows that the upper-case PERPENDICULAR_SELF was recognised.
  EXPECT_EQ(r->GetMode(), 4);
  // The second renderer starts from defaults and inherits nothing, so a.png is gone.
  EXPECT_EQ(r->GetTextureName(), "");
  // The Teapot emitter and the one without a type are skipped without failing the parse.
  ASSERT_EQ(t->GetNumEmitters(), 1);
  ParticleEmitter* e = t->GetEmitter(0);
  EXPECT_EQ(Get(e, "emission_rate"), "25.00");
  EXPECT_EQ(Get(e, "size"), "10.00 20.00 30.00");
  // emitter_color sets the start and the end colour together. The later end_color then replaces
  // only the three components it gives.
  EXPECT_EQ(Get(e, "start_color"), "1.00 0.00 0.00 1.00");
  EXPECT_EQ(Get(e, "end_color"), "0.00 0.00 1.00 1.00");  // alpha kept from emitter_color
  // A dyn element with min and max children reads back in the same one-line form that a plain
  // keyword accepts.
  EXPECT_EQ(Get(e, "velocity"), "random:5.00,6.00");
  EXPECT_EQ(Get(e, "live_time"), "fixed:3.00");  // bad dyn and empty element ignored
  EXPECT_FLOAT_EQ(e->GetCycleEnd(), 2.0f);       // the cycle length when it was created
}

// The names are single letters so that the final order can be read as one string.
TEST_F(ParticleSystemReaderTest, AffectorsOfEqualWeightRunLaterFirstAndHeavierLast) {
  MyParticleSystem* s = Parse(R"(<ParticleSystem><Technique>
    <Affector type="Deflector"><name>D</name></Affector>
    <Affector type="Colour"><name>A</name></Affector>
    <Affector type="Scale"><name>B</name></Affector>
    <Affector type="PathFollower"><name>P</name></Affector>
    <Affector type="Rotation"><name>C</name></Affector>
    <Affector type="Vortex"><name>V</name></Affector>
  </Technique></ParticleSystem>)");
  ParticleTechnique* t = s->GetTechnique(0);
  std::string order;
  for (int i = 0; i < t->GetNumAffectors(); ++i) order += t->GetAffector(i)->GetName();
  // Each affector goes in front of those of equal weight and behind lighter ones. Step by step the
  // list is D, AD, BAD, BADP, CBADP, CBAVDP. PathFollower stays last although Rotation and Vortex
  // are read after it.
  EXPECT_EQ(order, "CBAVDP");
}

// Covers malformed, empty, blank, unnamed, too deeply nested and absent scripts. Each must give
// null and leave the manager usable.
TEST_F(ParticleSystemReaderTest, BadInputIsReportedAndLosesNothing) {
  testsupport::LogCapture log;
  // The Technique element is never closed, so the text is not well-formed.
  EXPECT_EQ(Parse("<ParticleSystem><Technique></ParticleSystem>", "broken"), nullptr);
  EXPECT_TRUE(log.contains("parse error broken"));
  EXPECT_EQ(Parse("", "empty"), nullptr);
  EXPECT_EQ(Parse("   ", "blank"), nullptr);
  EXPECT_EQ(Parse("<a/>", ""), nullptr);  // an empty name makes no template
  // Deep nesting is refused before it reaches the recursive parser.
  std::string deep;
  // 5000 open elements would cost one level of recursion each in a recursive parser, so the
  // refusal has to come from a check that does not recurse.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  EXPECT_EQ(Parse(deep, "deep"), nullptr);
  EXPECT_TRUE(log.contains("parse error deep"));
  ParticleDataManager* mgr = ParticleDataManager::SharedParticleDataMgr();
  // A failed parse must not leave a half-built template under its name, since a later parse with
  // that name would get it back.
  EXPECT_FALSE(mgr->IsParticleTemplateExist("broken"));
  EXPECT_TRUE(mgr->IsParticleTemplateExist(ParticleDataManager::kEmptyTemplateName));
  // A file that can't be opened gives null here; falling back to the empty template is left to
  // MyParticleSystem::Create.
  EXPECT_EQ(mgr->ParseScript("/nonexistent/dir/none.xml", "missing"), nullptr);
}

TEST_F(ParticleSystemReaderTest, QuotasAreClampedAndAScriptIsParsedOncePerName) {
  MyParticleSystem* s = Parse(R"(<P><Technique><particle_quota>-5</particle_quota>
      <emitter_quota>999999999</emitter_quota></Technique></P>)");
  ASSERT_NE(s, nullptr);
  // A negative quota becomes 0, and one above the limit becomes 65536.
  EXPECT_EQ(s->GetTechnique(0)->GetVisualParticleQuota(), 0);
  EXPECT_EQ(s->GetTechnique(0)->GetEmittedEmitterQuota(), 65536);
  // Both calls use the default name "fx", so the second text, with its two techniques, is not read
  // and the count below stays 1.
  EXPECT_EQ(Parse("<P><Technique/><Technique/></P>"), s);  // the known template comes back
  EXPECT_EQ(s->GetNumTechniques(), 1);
}

// Uses six emitter types, eleven affector types and both renderer types in one system. Values come
// in several notations: dyn elements, one-line forms such as random:8,16, repeated elements such
// as time_colour, and lists joined with bars. Two ribbon values lie outside the accepted range, so
// the test also sees clamped values being written.
const char* const kFullScript = R"(<ParticleSystem is_cycle="true">
  <cycle_total_time>4</cycle_total_time>
  <ps_scale>2 2 1</ps_scale>
  <scale_time>0.5</scale_time>
  <bound>-10 -20 30 40</bound>
  <Technique>
    <name>main</name><particle_quota>40</particle_quota><emitter_quota>4</emitter_quota>
    <tech_pos>1 2 3</tech_pos><tech_axis>0 0 1</tech_axis><tech_angle>45</tech_angle>
    <is_local>2</is_local><diff_group_id>3</diff_group_id><default_width>32</default_width>
    <render type="Billboard"><texture_name>spark.png</texture_name><mat_type>1</mat_type>
      <add_power_ratio>0.5</add_power_ratio><billboard_type>oriented_self</billboard_type>
      <billboard_origin>bottom_center</billboard_origin><billboard_rot_type>texcoord</billboard_rot_type>
      <billboard_common_dir>0 1 0</billboard_common_dir></render>
    <Emitter type="Circle"><name>ring</name><emitted_name>pt</emitted_name>
      <circle_x_radius>10</circle_x_radius><circle_random>false</circle_random>
      <circle_step>90</circle_step><circle_normal>0 0 1</circle_normal><axis_type>1</axis_type>
      <cycle_time>0.5 2</cycle_time><force_emit>true</force_emit>
      <dyn type="angle" dyn_type="curve_linear"><points>0 10</points><points>1 40</points></dyn>
      <use_all_size>true</use_all_size><all_xyz>random:8,16</all_xyz></Emitter>
    <Emitter type="Point"><name>pt</name><live_time>curve_spline:0 1|1 2</live_time>
      <direction>0 1 0</direction><live_forever>true</live_forever></Emitter>
    <Emitter type="Line"><name>ln</name><start_point>1 0 0</start_point>
      <line_direction>0 5 0</line_direction><is_randomized>false</is_randomized></Emitter>
    <Emitter type="Position"><name>pos</name><position>1 1 1</position><position>2 2 2</position>
      <pos_random>false</pos_random></Emitter>
    <Emitter type="Sphere"><name>sp</name><sphere_radius>5</sphere_radius>
      <sphere_aotu_dir>true</sphere_aotu_dir></Emitter>
    <Emitter type="Box"><name>bx</name><size>1 2 3</size><box_dir>1 0 0</box_dir></Emitter>
    <Affector type="Colour"><name>c</name><time_colour>0 1 0 0 1</time_colour>
      <time_colour>1 0 0 1 0</time_colour><exclude_emitter>pt</exclude_emitter>
      <affect_start>0.25</affect_start></Affector>
    <Affector type="LinearForce"><name>f</name><force_vector>1 0 0</force_vector>
      <dyn_force>fixed:50</dyn_force><froce_app>2</froce_app></Affector>
    <Affector type="Randomiser"><name>r</name><max_deviation>2 3 4</max_deviation>
      <is_random_direction>false</is_random_direction></Affector>
    <Affector type="Rotation"><name>rot</name><rot_speed>random:10,20</rot_speed>
      <rot_start_angle>fixed:30</rot_start_angle></Affector>
    <Affector type="Scale"><name>s</name><is_all_scale>false</is_all_scale>
      <scale_y>fixed:3</scale_y><scale_fixed>true</scale_fixed></Affector>
    <Affector type="TextureAnimator"><name>ta</name><row_num>2</row_num><col_num>4</col_num>
      <time_step>0.5</time_step><amin_type>0</amin_type><random_start>true</random_start></Affector>
    <Affector type="PathFollower"><name>pf</name><pf_pos_list>0 0 0|10 0 0|10 10 0</pf_pos_list></Affector>
    <Affector type="Elasticity"><name>el</name><distance_factor>0.01</distance_factor>
      <offset_radius>10</offset_radius></Affector>
    <Affector type="Deflector"><name>d</name><plane_point>0 -5 0</plane_point>
      <plane_normal>0 1 0</plane_normal><plane_bounce>fixed:0.5</plane_bounce></Affector>
    <Affector type="Vortex"><name>v</name><vortex_vec>0 1 0</vortex_vec>
      <vortex_rot_speed>curve_linear:0 0|1 90</vortex_rot_speed></Affector>
    <Affector type="Suction"><name>su</name><suction_pos>5 5 0</suction_pos>
      <suction_cv>true</suction_cv><suction_type>0</suction_type></Affector>
  </Technique>
  <Technique><name>trail</name>
    <render type="RibbonTrail"><ribbon_width>8</ribbon_width><ribbon_max_element>300</ribbon_max_element>
      <ribbon_length>10</ribbon_length><ribbon_colour>1 0 0 1</ribbon_colour>
      <ribbon_uv_dir>1</ribbon_uv_dir></render>
  </Technique>
</ParticleSystem>)";

TEST_F(ParticleSystemReaderTest, SavedScriptReadsBackToTheSameSystem) {
  MyParticleSystem* first = Parse(kFullScript, "full");
  ASSERT_NE(first, nullptr);
  const std::string saved = ParticleSystemReader::SaveScriptToString(first);
  // The new name is essential: with "full" the reader would return the first template and the
  // comparison below would compare it with itself.
  MyParticleSystem* second = Parse(saved, "full_again");
  ASSERT_NE(second, nullptr);
  // Equal texts alone would not reveal a value dropped by both passes, which is why single values
  // are checked afterwards.
  EXPECT_EQ(ParticleSystemReader::SaveScriptToString(second), saved);
  // Spot checks that the values survived, not only the text.
  ParticleTechnique* t = second->GetTechnique(0);
  EXPECT_EQ(t->GetNumEmitters(), 6);
  EXPECT_EQ(t->GetNumAffectors(), 11);
  // The two points elements come back as one list, with a bar after each point, the last one
  // included.
  EXPECT_EQ(Get(t->GetEmitter("ring"), "angle"), "curve_linear:0.00 10.00|1.00 40.00|");
  // A single exclude_emitter element reads back through the list attribute, again with a closing
  // bar.
  EXPECT_EQ(Get(t->GetAffector("c"), "exclude_list"), "pt|");
  EXPECT_EQ(Get(t->GetAffector("el"), "distance_factor"), "0.01");
  EXPECT_EQ(Get(t->GetRender(), "billboard_origin"), "bottom_center");
  ParticleRenderer* ribbon = second->GetTechnique(1)->GetRender();
  // The script asks for 300 elements and a length of 10. The reader limits them to 200 and 32, and
  // the limited values are what was saved.
  EXPECT_EQ(Get(ribbon, "ribbon_max_element"), "200");
  EXPECT_EQ(Get(ribbon, "ribbon_length"), "32.00");
  char buf[64];
  ASSERT_TRUE(second->GetAttribute("bound", buf, sizeof buf));
  EXPECT_STREQ(buf, "-10.00 -20.00 30.00 40.00");
  // Technique names are listed in script order, so this also checks that the order survived.
  ASSERT_TRUE(second->GetAttribute("tech_name_list", buf, sizeof buf));
  EXPECT_STREQ(buf, "main|trail|");

  testsupport::TempDir dir;
  const std::string path = dir.file("full.xml");
  ASSERT_TRUE(ParticleDataManager::SharedParticleDataMgr()->SaveScript(second, path));
  // Repeats the round trip through a file, under a third name for the same reason as before. The
  // text must match the string version exactly.
  MyParticleSystem* third =
      ParticleDataManager::SharedParticleDataMgr()->ParseScript(path, "full_file");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(ParticleSystemReader::SaveScriptToString(third), saved);
}

// Properties with several spellings are written in one combined form, and those left at their
// default are mostly not written.
TEST_F(ParticleSystemReaderTest, WriterOmitsDefaultsAndUsesCanonicalForms) {
  MyParticleSystem* s = Parse(R"(<P><Technique><render type="Billboard"/>
      <Emitter type="Box"><box_width>4</box_width><emitter_start_time>1</emitter_start_time></Emitter>
      <Affector type="Randomiser"><max_deviation_x>5</max_deviation_x></Affector>
      <Affector type="Colour"><tech_enable>false</tech_enable></Affector>
    </Technique></P>)");
  const std::string saved = ParticleSystemReader::SaveScriptToString(s);
  // Only the width was given, so the other two sides appear with their default of 0.
  EXPECT_NE(saved.find("<size>4.00 0.00 0.00</size>"), std::string::npos) << saved;
  // The start was set to 1; the end is the 3-second cycle length that the emitter took over by
  // default.
  EXPECT_NE(saved.find("<cycle_time>1.00 3.00</cycle_time>"), std::string::npos);
  // Setting x alone leaves y and z at their default of 1.
  EXPECT_NE(saved.find("<max_deviation>5.00 1.00 1.00</max_deviation>"), std::string::npos);
  // The first two are single-component spellings, replaced by the combined elements above. The
  // others are defaults, apart from tech_enable, which the script sets on an affector and which
  // still must not be written. The search covers the whole text, so a name may not turn up
  // anywhere.
  for (const char* absent : {"box_width", "emitter_start_time", "particle_quota", "emission_rate",
                             "cycle_total_time", "billboard_type", "tech_enable"})
    EXPECT_EQ(saved.find(absent), std::string::npos) << absent;
  // The bound is an exception: it is written although the script gives none.
  EXPECT_NE(saved.find("<bound>-32.00 -32.00 32.00 32.00</bound>"), std::string::npos);
}

TEST_F(ParticleSystemReaderTest, UnknownRendererTypeKeepsTheRendererAndIsReported) {
  // A renderer type this build does not know used to drop the renderer read before it.
  std::vector<std::string> problems;
  ParticleSystemReader* reader = ParticleDataManager::SharedParticleDataMgr()->GetReader();
  // The callback holds a reference to the local vector, so it must be removed before this function
  // returns.
  reader->SetReporter([&](const std::string& element, const std::string& problem) {
    problems.push_back(element + ": " + problem);
  });
  MyParticleSystem* s = Parse(R"(<P><bogus>1</bogus><Technique><render type="Billboard"/>
      <render type="Teapot"/><Emitter type="Point"><colr>1</colr></Emitter>
      <Emitter><name>x</name></Emitter></Technique></P>)");
  // The reader belongs to the shared manager and outlives this test body. Left in place, the
  // callback would refer to a destroyed vector.
  reader->SetReporter(nullptr);
  ASSERT_NE(s->GetTechnique(0)->GetRender(), nullptr);
  // An unknown type is skipped before the current renderer is touched, so Billboard remains.
  EXPECT_EQ(s->GetTechnique(0)->GetRender()->GetType(), "Billboard");
  // Reports come in document order. The element text includes the type attribute if there is one,
  // which tells apart elements with the same tag.
  const std::vector<std::string> expected = {
      "<P>: unknown keyword \"bogus\"",
      "<render type=\"Teapot\">: unknown type \"Teapot\"; skipped",
      "<Emitter type=\"Point\">: unknown keyword \"colr\"",
      "<Emitter>: no \"type\" attribute; skipped"};
  EXPECT_EQ(problems, expected);
  // An empty type is different from an unknown one: it removes the renderer. The name "removed"
  // makes the reader parse this text instead of returning "fx", which still has its Billboard.
  EXPECT_EQ(Parse(R"(<P><Technique><render type="Billboard"/><render type=""/></Technique></P>)",
                  "removed")
                ->GetTechnique(0)
                ->GetRender(),
            nullptr);
}

}  // namespace
}  // namespace particle_system
