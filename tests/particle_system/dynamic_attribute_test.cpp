// DynamicAttribute and SimpleSpline: curve reading with its cursor, random draws, the inline
// text forms and the spline's tangents.
#include "particle_system/dynamic_attribute.h"

#include <gtest/gtest.h>

#include <memory>

#include "particle_system/particle_attribute.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_helper.h"
#include "particle_system/particle_random.h"
#include "particle_system/simple_spline.h"

namespace particle_system {
namespace {

// The parser returns a raw pointer that the caller owns; wrapping it here frees it at the end of
// each test.
std::unique_ptr<DynamicAttribute> Inline(const char* text) {
  return std::unique_ptr<DynamicAttribute>(ParticleAttribute::ParseDynamicAttribute(text));
}

// Past the last point the curve holds the last value, but before the first point it extends the
// first segment's slope. The cursor is the index of the point that ends the segment last used, and
// it is kept between calls.
TEST(DynamicAttribute, LinearCurveReadsExtendsAndClampsAcrossCursorRestarts) {
  auto v = Inline("curve_linear:0 0|1 10");
  EXPECT_FLOAT_EQ(v->GetValue(0.25f), 2.5f);
  EXPECT_FLOAT_EQ(v->GetValue(1.0f), 10.0f);
  EXPECT_FLOAT_EQ(v->GetValue(3.0f), 10.0f);
  EXPECT_FLOAT_EQ(v->GetValue(-1.0f), -10.0f);  // first segment extended backwards

  auto w = Inline("curve_linear:0 0|0.5 5|1 0");
  EXPECT_FLOAT_EQ(w->GetValue(0.2f), 2.0f);
  EXPECT_FLOAT_EQ(w->GetValue(0.4f), 4.0f);
  // On the second segment, from (0.5, 5) to (1, 0): 5 - 0.1 * 10 = 4.
  EXPECT_FLOAT_EQ(w->GetValue(0.6f), 4.0f);
  EXPECT_EQ(w->GetCursor(), 2u);
  EXPECT_FLOAT_EQ(w->GetValue(0.1f), 1.0f);  // going back restarts the search
  EXPECT_EQ(w->GetCursor(), 1u);
}

TEST(DynamicAttribute, SinglePointAndEmptyCurves) {
  auto one = Inline("curve_linear:0.5 7");
  for (float x : {-1.0f, 0.0f, 0.5f, 0.9f, 2.0f}) EXPECT_FLOAT_EQ(one->GetValue(x), 7.0f);
  auto none = Inline("curve_spline:");
  EXPECT_FLOAT_EQ(none->GetValue(0.5f), 0.0f);
}

TEST(DynamicAttribute, InlineFormsTable) {
  struct Case {
    const char* text;
    int kind;
    // Text without a known kind before a colon falls back to a fixed 0, so a bare "7" gives 0, not
    // 7. The kind is matched without regard to case, and a space after the colon is accepted.
    float value;
  } cases[] = {
      {"fixed:7", DynamicAttribute::kFixed, 7.0f},   {"7", DynamicAttribute::kFixed, 0.0f},
      {"bogus:7", DynamicAttribute::kFixed, 0.0f},   {"FIXED: 3.5", DynamicAttribute::kFixed, 3.5f},
      {"random:4", DynamicAttribute::kRandom, 0.0f},  // no "," keeps both bounds at 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = Inline(c.text);
    EXPECT_EQ(v->GetKind(), c.kind);
    EXPECT_FLOAT_EQ(v->GetValue(0.3f), c.value);
  }
}

TEST(DynamicAttribute, RandomRangeDrawsAfreshAndMaxSetsOnlyTheUpperBound) {
  // A fixed seed keeps the draws, and so the a != b check, the same on every run.
  ParticleRandom::Seed(7);
  auto v = Inline("random:2,5");
  const float a = v->GetValue(0), b = v->GetValue(0);
  EXPECT_NE(a, b);
  for (int i = 0; i < 200; ++i) {
    const float x = v->GetValue(0);
    EXPECT_GE(x, 2.0f);
    EXPECT_LT(x, 5.0f);
  }
  v->SetAttribute(KeywordHash("max"), "9");
  EXPECT_FLOAT_EQ(v->GetMin(), 2.0f);
  EXPECT_FLOAT_EQ(v->GetMax(), 9.0f);
}

TEST(DynamicAttribute, PointListIsSortedAndItemsAreReadOnTheirOwn) {
  auto v = Inline("curve_linear:1 10|0 0");
  ASSERT_EQ(v->GetControlPoints().size(), 2u);
  EXPECT_FLOAT_EQ(v->GetControlPoints()[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v->GetControlPoints()[1].y, 10.0f);
  // A shorter item after a longer one must not keep the longer one's tail.
  auto w = Inline("curve_linear:0 10|1 5");
  EXPECT_FLOAT_EQ(w->GetControlPoints()[0].y, 10.0f);
  // With the previous item's last character left behind, "1 5" would read as "1 50" and give 50.
  EXPECT_FLOAT_EQ(w->GetControlPoints()[1].y, 5.0f);
}

// Numbers are printed with two decimals, and every curve point is followed by a bar, the last one
// too, so the parser has to accept a trailing bar. A null value is printed as a fixed one holding
// the given default.
TEST(DynamicAttribute, TextFormsRoundTripThroughGetDynamicAttribute) {
  for (const char* text : {"fixed:7.00", "random:2.00,5.00", "curve_linear:0.00 0.00|1.00 10.00|",
                           "curve_spline:0.00 1.00|0.50 2.00|"}) {
    auto v = Inline(text);
    EXPECT_EQ(ParticleAttribute::GetDynamicAttribute(v.get(), 0.0f), text);
  }
  EXPECT_EQ(ParticleAttribute::GetDynamicAttribute(nullptr, 30.0f), "fixed:30.00");
}

TEST(DynamicAttribute, CloneCopiesCurvesAndPoolReusesReturnedValues) {
  auto v = Inline("curve_linear:0 0|1 10");
  std::unique_ptr<DynamicAttribute> c(CloneDynamicAttribute(v.get()));
  EXPECT_FLOAT_EQ(c->GetValue(0.5f), 5.0f);
  EXPECT_EQ(CloneDynamicAttribute(nullptr), nullptr);
  EXPECT_EQ(CreateDynamicAttribute("spline"), nullptr);

  ParticleDataManager* mgr = ParticleDataManager::SharedParticleDataMgr();
  // Ownership passes to the manager on return, so the unique_ptr must let go first or the object
  // would also be deleted here.
  DynamicAttribute* back = c.release();
  mgr->ReturnDynamicAttribute(back);
  DynamicAttribute* again = mgr->CreateDynamicAttribute(DynamicAttribute::kCurved);
  EXPECT_EQ(again, back);
  EXPECT_TRUE(again->GetControlPoints().empty());  // reset to the requested kind
  // An object taken from the pool belongs to the caller again.
  delete again;
}

TEST(DynamicAttribute, SplineCurveUsedOnlyWhenLinearIsNotForced) {
  auto v = Inline("curve_spline:0 0|0.5 1|1 0");
  EXPECT_FLOAT_EQ(v->GetValue(0.25f), 0.5f);  // forced linear from the start
  // This flag is shared by all curves, so it is set back before the check below and later tests
  // still see linear reading.
  DynamicAttribute::m_force_linear = false;
  auto s = Inline("curve_spline:0 0|0.5 1|1 0");
  const float y = s->GetValue(0.25f);
  DynamicAttribute::m_force_linear = true;
  EXPECT_GT(y, 0.5f);  // the Catmull-Rom curve bulges above the chord
}

TEST(SimpleSpline, PassesThroughPointsAndUsesCatmullRomTangents) {
  SimpleSpline s;
  s.AddPoint({0, 0, 0});
  s.AddPoint({1, 1, 0});
  s.AddPoint({2, 0, 0});
  // The two-argument form takes a segment index and a position within that segment; the
  // one-argument form takes a position along the whole spline, where 1 is the last point.
  const engine::Vec3 p = s.Interpolate(1, 0.0f);
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
  const engine::Vec3 end = s.Interpolate(1.0f);
  EXPECT_FLOAT_EQ(end.x, 2.0f);
  // Midway of segment 0: Hermite with tangents (0.5, 0.5) and (1, 0).
  const engine::Vec3 mid = s.Interpolate(0, 0.5f);
  // The inner tangent is half the difference of the neighbours, ((2, 0) - (0, 0)) / 2 = (1, 0);
  // the end one is half the first step. At t = 0.5 the Hermite weights are 0.5, 0.5, 0.125 and
  // -0.125, giving x = 0.4375 and y = 0.5625.
  EXPECT_FLOAT_EQ(mid.x, 0.5f * 0 + 0.5f * 1 + 0.125f * 0.5f - 0.125f * 1.0f);
  EXPECT_FLOAT_EQ(mid.y, 0.5f + 0.125f * 0.5f);
  EXPECT_EQ(s.GetNumPoints(), 3);
}

TEST(ParticleRandom, ReplaysTheCLibrarySequence) {
  srand48(1234);
  ParticleRandom::Seed(1234);
  // The calls alternate, so this holds only if Next keeps a state of its own; drawing from the
  // library's state would use up every other value.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ParticleRandom::Next(), lrand48());
}

}  // namespace
}  // namespace particle_system
