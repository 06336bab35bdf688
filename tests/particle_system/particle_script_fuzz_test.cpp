// Damaged and random particle scripts: the reader never crashes, a script it accepts runs a
// few frames and fills its vertices, and what the writer makes of it is stable (writing the
// re-read script gives the same text). Bounded: a fixed seed and a fixed number of cases.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "particle_system/billboard_particle_renderer.h"
#include "particle_system/particle_renderer.h"
#include "tests/particle_system/particle_fixture.h"

namespace particle_system {
namespace {

// Two techniques in which emitter a sends out copies of emitter b, with several renderers and
// affectors, so that damage to one spot still leaves much to parse and run. Some values are
// degenerate before any edit: the deflector's normal has zero length, the path has a single point,
// and anim_num is 9 for a sheet of 3 x 2 = 6 cells.
const char kSeed[] = R"(<ParticleSystem is_cycle="true"><cycle_total_time>1</cycle_total_time>
<Technique><particle_quota>30</particle_quota><emitter_quota>4</emitter_quota>
<render type="Billboard"><billboard_type>oriented_self</billboard_type></render>
<Emitter type="Circle"><name>a</name><emitted_name>b</emitted_name><emission_rate>40</emission_rate>
<dyn type="velocity" dyn_type="curve_linear"><points>0 10</points><points>1 50</points></dyn></Emitter>
<Emitter type="Line"><name>b</name><line_direction>5 0 0</line_direction><live_time>random:0.1,0.5</live_time></Emitter>
<Affector type="Colour"><time_colour_list>0 1 0 0 1|1 0 0 1 0</time_colour_list></Affector>
<Affector type="TextureAnimator"><row_num>3</row_num><col_num>2</col_num><anim_num>9</anim_num></Affector>
<Affector type="Deflector"><plane_normal>0 0 0</plane_normal></Affector>
<Affector type="PathFollower"><pf_pos>0 0 0</pf_pos></Affector>
<Affector type="Suction"/><Affector type="Vortex"/><Affector type="Scale"/>
</Technique><Technique><render type="RibbonTrail"/><Emitter type="Sphere"/></Technique>
</ParticleSystem>)";

// Inserted whole at a random place. Opening and closing tags are separate entries, so one
// insertion can unbalance the tree or nest elements oddly, and the numbers and separators may land
// inside a value.
const char* const kWords[] = {"<Technique>",
                              "</Technique>",
                              "<Emitter type=\"Box\">",
                              "</Emitter>",
                              "<dyn type=\"angle\" dyn_type=\"random\">",
                              "</dyn>",
                              "<particle_quota>",
                              "</particle_quota>",
                              "-1",
                              "65535",
                              "1e30",
                              "nan",
                              "inf",
                              "curve_spline:",
                              "|",
                              ":",
                              ",",
                              "<Affector type=\"Elasticity\">",
                              "</Affector>",
                              "&amp;",
                              "<!--",
                              "-->",
                              "<![CDATA[",
                              "]]>",
                              "<render type=\"Billboard\">",
                              "</render>",
                              "\"",
                              "<",
                              ">",
                              "/>",
                              "<row_num>",
                              "</row_num>",
                              "<emitted_name>a</emitted_name>",
                              "<ribbon_max_element>"};

// Works on its own copy of the script and makes 1 to 6 edits. A truncation or an erase can empty
// the text, which ends the loop early.
std::string Mutate(std::mt19937& rng, std::string s) {
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < edits && !s.empty(); ++i) {
    // Ranges from 0 to size() inclusive, so text can also be appended. The + 1 also keeps the
    // divisor above zero.
    const std::size_t at = rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0:
        s.insert(at, kWords[rng() % (sizeof kWords / sizeof kWords[0])]);
        break;
      case 1:
        // Removes 0 to 11 bytes. The count is cut at the end of the string, and erasing at size()
        // is allowed and removes nothing.
        s.erase(at, rng() % 12);
        break;
      case 2:
        // Here at may equal size(), which is no byte to overwrite. The new byte can be any value,
        // including zero or invalid UTF-8.
        if (at < s.size()) s[at] = static_cast<char>(rng() % 256);
        break;
      default:
        // Cuts off the tail. Since at is never above size(), this can't lengthen the string.
        s.resize(at);
        break;
    }
  }
  return s;
}

using ParticleScriptFuzzTest = ParticleFixture;

TEST_F(ParticleScriptFuzzTest, DamagedScriptsNeverCrashAndResaveIsStable) {
  std::mt19937 rng(20261224);
  ParticleSystemReader* reader = ParticleDataManager::SharedParticleDataMgr()->GetReader();
  int accepted = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string text = Mutate(rng, kSeed);
    const std::string name = "case" + std::to_string(i);
    // Each case has its own name because the reader hands back the existing template for a name it
    // already knows and would not read the new text.
    MyParticleSystem* tpl = reader->ParseBuffer(text, name);
    // A refusal is a valid outcome; only a crash would fail here.
    if (!tpl) continue;
    ++accepted;
    const std::string saved = ParticleSystemReader::SaveScriptToString(tpl);
    MyParticleSystem* again = reader->ParseBuffer(saved, name + "_again");
    ASSERT_NE(again, nullptr) << saved;
    // The saved text is compared with its own re-save, not with the damaged input, which may use
    // other spellings and number formats for the same values.
    ASSERT_EQ(ParticleSystemReader::SaveScriptToString(again), saved) << text;
    if (tpl->GetTotalNum() > 4000) continue;  // big pools are fine but slow
    MyParticleSystem* live = MyParticleSystem::CopyData(tpl, nullptr, 60);
    // A copy does not take over the template's cycling, so it is switched on here; otherwise a
    // very short cycle time could end the system before the 8 frames (0.4 s) are over.
    live->SetCycle(true);
    for (int f = 0; f < 8; ++f) live->update(0.05f);
    for (int t = 0; t < live->GetNumTechniques(); ++t) {
      // The cast gives null both for a ribbon renderer and for a technique with no renderer, so
      // either is passed over.
      if (auto* b = dynamic_cast<BillboardParticleRenderer*>(live->GetTechnique(t)->GetRender()))
        b->FillVertices(live->GetTechnique(t)->GetActiveParticles());
    }
    if (i % 100 == 99) {
      // pool_ is emptied before the templates are destroyed. The pointers tpl, again and live are
      // not used after this point.
      pool_.clear();
      ParticleDataManager::SharedParticleDataMgr()->DestoryAllTemplateSystem();
    }
  }
  // Guards against a test that passes because nearly everything was refused.
  EXPECT_GT(accepted, 500);  // the mutations leave enough well-formed scripts to run
  // The built-in empty template has to outlast the repeated destruction of all templates above.
  EXPECT_TRUE(ParticleDataManager::SharedParticleDataMgr()->IsParticleTemplateExist(
      ParticleDataManager::kEmptyTemplateName));
}

}  // namespace
}  // namespace particle_system
