/*
 * Runs the basic timed actions (move, scale, rotate, fade, tint, blink) and compares the whole
 * visible state of the node with an expected one. prepare() puts a node in a known state,
 * stateOf() takes a snapshot and expectState() compares two snapshots, so a property that an
 * action should leave alone is checked along with the one it changes. The table tests build their
 * actions through factories, one case at a time on the same node. Frame counts rest on the
 * fixture's 1/8 s step and its starting frame at progress 0.
 */
#include "engine/action/action_interval.h"

#include <functional>
#include <string>
#include <vector>

#include "engine/action/action_compose.h"
#include "engine/action/action_ease.h"
#include "tests/engine/action/action_fixture.h"
#include "tests/support/log_capture.h"

namespace {

class ActionIntervalTest : public actiontest::ActionFixture {};

using engine::Color3B;
using engine::Node;

// What a node shows, for comparing one state with another.
struct NodeState {
  float x, y, sx, sy, rotation;
  int opacity, r, g, b;
  bool visible;
};
// The braces fill NodeState by position, so the order here has to follow the order of its fields.
NodeState stateOf(const Node* n) {
  return {n->getPositionX(), n->getPositionY(), n->getScaleX(), n->getScaleY(), n->getRotation(),
          n->getOpacity(), n->getColor().r, n->getColor().g, n->getColor().b, n->isVisible()};
}
// Floats get a small tolerance because they are interpolated. Opacity, colour and visibility must
// match exactly, which makes the rounding of half values part of what is tested.
void expectState(const NodeState& got, const NodeState& want) {
  EXPECT_NEAR(got.x, want.x, 1e-3);
  EXPECT_NEAR(got.y, want.y, 1e-3);
  EXPECT_NEAR(got.sx, want.sx, 1e-4);
  EXPECT_NEAR(got.sy, want.sy, 1e-4);
  EXPECT_NEAR(got.rotation, want.rotation, 1e-3);
  EXPECT_EQ(got.opacity, want.opacity);
  EXPECT_EQ(got.r, want.r);
  EXPECT_EQ(got.g, want.g);
  EXPECT_EQ(got.b, want.b);
  EXPECT_EQ(got.visible, want.visible);
}

// The two scales differ, so an action that mixed up x and y would show. Visibility is not reset: a
// case that left the node hidden would carry that into the next one.
void prepare(Node* n) {
  n->setPosition(10.0f, 20.0f);
  n->setScale(2.0f, 1.0f);
  n->setRotation(10.0f);
  n->setOpacity(200);
  n->setColor(Color3B(200, 200, 200));
}

struct PropertyCase {
  const char* name;
  // A factory rather than a ready action: created actions are held by the autorelease pool, which
  // each frame drains, so actions built with the table would be gone before the later cases ran.
  std::function<engine::FiniteTimeAction*()> make;  // 1 s long
  std::function<void(NodeState&)> half, end;        // changes from the prepared state
};

// Each property action on a prepared node: its value half way and at the end.
TEST_F(ActionIntervalTest, PropertyActionsPassTheirMiddleAndEndExactly) {
  // Expected values start from prepare(). ScaleBy multiplies: 2 * 2 and 1 * 4 both end at 4.
  // RotateTo goes from 10 to 350 by -20 degrees instead of +340, so it passes 0 and ends at -10.
  // FadeIn from 200 is at 227.5 half way and shows 228, as does the blue of TintTo. TintBy would
  // take green to 300, which is held at 255, while its half value of 250 is still in range.
  const PropertyCase cases[] = {
      {"ScaleTo", [] { return engine::ScaleTo::create(1.0f, 3.0f); },
       [](NodeState& s) { s.sx = 2.5f, s.sy = 2.0f; }, [](NodeState& s) { s.sx = 3.0f, s.sy = 3.0f; }},
      {"ScaleBy", [] { return engine::ScaleBy::create(1.0f, 2.0f, 4.0f); },
       [](NodeState& s) { s.sx = 3.0f, s.sy = 2.5f; }, [](NodeState& s) { s.sx = 4.0f, s.sy = 4.0f; }},
      {"RotateTo the short way", [] { return engine::RotateTo::create(1.0f, 350.0f); },
       [](NodeState& s) { s.rotation = 0.0f; }, [](NodeState& s) { s.rotation = -10.0f; }},
      {"RotateBy", [] { return engine::RotateBy::create(1.0f, 90.0f); },
       [](NodeState& s) { s.rotation = 55.0f; }, [](NodeState& s) { s.rotation = 100.0f; }},
      {"FadeTo", [] { return engine::FadeTo::create(1.0f, 50); },
       [](NodeState& s) { s.opacity = 125; }, [](NodeState& s) { s.opacity = 50; }},
      {"FadeOut", [] { return engine::FadeOut::create(1.0f); },
       [](NodeState& s) { s.opacity = 100; }, [](NodeState& s) { s.opacity = 0; }},
      {"FadeIn", [] { return engine::FadeIn::create(1.0f); },
       [](NodeState& s) { s.opacity = 228; }, [](NodeState& s) { s.opacity = 255; }},
      {"TintTo", [] { return engine::TintTo::create(1.0f, 0, 100, 255); },
       [](NodeState& s) { s.r = 100, s.g = 150, s.b = 228; }, [](NodeState& s) { s.r = 0, s.g = 100, s.b = 255; }},
      {"TintBy clamps", [] { return engine::TintBy::create(1.0f, -100, 100, 0); },
       [](NodeState& s) { s.r = 150, s.g = 250; }, [](NodeState& s) { s.r = 100, s.g = 255; }},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(node);
    NodeState want = stateOf(node);
    node->runAction(c.make());
    frames(1 + 4);
    // half() edits a copy because want must stay at the prepared state until end() turns it into
    // the final one.
    NodeState half = want;
    c.half(half);
    expectState(stateOf(node), half);
    frames(4);
    c.end(want);
    expectState(stateOf(node), want);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  }
}

// An action followed by its reverse leaves the node as it found it; a clone does the same on
// another node, independently of the original.
TEST_F(ActionIntervalTest, ReverseUndoesAndCloneRepeats) {
  // Each case lasts 0.5 s in all, for example Repeat with 4 * 0.125, because the frame counts in
  // the loop below are shared. A case of another length would be sampled at the wrong moment.
  const std::pair<const char*, std::function<engine::FiniteTimeAction*()>> cases[] = {
      {"MoveBy", [] { return engine::MoveBy::create(0.5f, engine::Vec2(30, -8)); }},
      {"ScaleBy", [] { return engine::ScaleBy::create(0.5f, 2.0f, 0.5f); }},
      {"RotateBy", [] { return engine::RotateBy::create(0.5f, -45.0f); }},
      {"TintBy", [] { return engine::TintBy::create(0.5f, -50, 20, 10); }},
      {"FadeOut", [] { return engine::FadeOut::create(0.5f); }},
      {"Blink", [] { return engine::Blink::create(0.5f, 3); }},
      {"Spawn of unequal lengths",
       [] {
         // At the 0.375 s check the turn is already complete at 30 degrees while the move is at 12
         // of 16, so the clone has to keep both lengths.
         return engine::Spawn::create({engine::MoveBy::create(0.5f, engine::Vec2(16, 0)),
                                       engine::RotateBy::create(0.25f, 30.0f)});
       }},
      {"Repeat", [] { return engine::Repeat::create(engine::MoveBy::create(0.125f, engine::Vec2(4, 4)), 4); }},
      {"EaseIn", [] { return engine::EaseIn::create(engine::MoveBy::create(0.5f, engine::Vec2(-12, 0)), 3.0f); }},
      {"EaseInOut", [] { return engine::EaseInOut::create(engine::ScaleBy::create(0.5f, 4.0f), 2.0f); }},
      {"Sequence", [] {
         return engine::Sequence::create({engine::MoveBy::create(0.25f, engine::Vec2(8, 0)),
                                          engine::FadeTo::create(0.0f, 255),  // no reverse
                                          engine::RotateBy::create(0.25f, 5.0f)});
       }},
  };
  Node* other = Node::create();
  scene->addChild(other);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    prepare(node);
    // Replaces the 200 set by prepare(), here and on the other node below, so the original and the
    // clone start alike and a fade that comes back up to 255 meets its start.
    node->setOpacity(255);
    const NodeState start = stateOf(node);
    engine::FiniteTimeAction* action = c.second();
    ASSERT_NE(action, nullptr);
    // Reverse and clone are both taken before the action has run, so neither may depend on values
    // the action picks up from its node when it starts.
    engine::Action* back = action->reverse();
    if (std::string(c.first) == "Sequence") {
      EXPECT_EQ(back, nullptr);  // one of its actions cannot be reversed
      continue;
    }
    ASSERT_NE(back, nullptr);
    engine::Action* copy = action->clone();
    // Sequence takes finite actions while back is held as a plain Action. The cast holds because
    // each case in the table is finite.
    node->runAction(engine::Sequence::create({action, static_cast<engine::FiniteTimeAction*>(back)}));
    prepare(other);
    other->setOpacity(255);
    other->runAction(copy);
    frames(1 + 3);  // three quarters of the way
    const NodeState forward = stateOf(node), cloned = stateOf(other);
    expectState(cloned, forward);
    // Three steps are done, and five more make 8 * 1/8 = 1 s, the length of the action plus its
    // reverse. The last two frames are spare and must change nothing.
    frames(5 + 2);
    expectState(stateOf(node), start);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
  }
  // The "To" forms have no reverse.
  EXPECT_EQ(engine::ScaleTo::create(1.0f, 2.0f)->reverse(), nullptr);
  EXPECT_EQ(engine::RotateTo::create(1.0f, 2.0f)->reverse(), nullptr);
  EXPECT_EQ(engine::FadeTo::create(1.0f, 2)->reverse(), nullptr);
  EXPECT_EQ(engine::TintTo::create(1.0f, 1, 2, 3)->reverse(), nullptr);
  // Undoing a scale by 0 would need the factor 1/0, so this By form has no reverse either.
  EXPECT_EQ(engine::ScaleBy::create(1.0f, 0.0f)->reverse(), nullptr);
}

TEST_F(ActionIntervalTest, BlinkTogglesAndGivesBackTheVisibilityItFound) {
  node->runAction(engine::Blink::create(1.0f, 2));
  std::string seen;
  // Nine frames cover progress 0 to 8/8, one letter each. With two blinks a blink lasts 4/8: 0,
  // 1/8 and 2/8 are hidden, the exact middle included, and 3/8 is shown. The second blink repeats
  // this from 4/8, and the last V is the action's end.
  for (int i = 0; i < 9; ++i) {
    frames(1);
    seen += node->isVisible() ? 'V' : '-';
  }
  // Two blinks, each hidden in its first half: progress 0, 1/8 ... 1.
  EXPECT_EQ(seen, "---V---VV");
  EXPECT_TRUE(node->isVisible());

  // Stopped half way through a hidden phase, a hidden node stays hidden and a shown one shows.
  for (bool visible : {true, false}) {
    node->setVisible(visible);
    node->runAction(engine::Blink::create(1.0f, 1));
    // Progress 1/8, inside the hidden first half of the single blink.
    frames(2);
    EXPECT_FALSE(node->isVisible());
    node->stopAllActions();
    // Stopping has to put back the value found at the start. Simply showing the node would pass
    // for true and fail for false.
    EXPECT_EQ(node->isVisible(), visible);
  }
  testsupport::LogCapture log;
  EXPECT_EQ(engine::Blink::create(1.0f, 0), nullptr);
  EXPECT_TRUE(log.contains("Blink: 0 blinks refused"));
}

}  // namespace
