/*
 * Checks how the renderer orders, batches and counts queued commands, using a device that records
 * draw calls. Most tests fill commands with init, queue their addresses with addCommand and call
 * render, after which the recorded draws and the renderer's statistics are compared with the
 * expected ones. Commands and the vertex data they point to must stay alive and in place until
 * render returns. Quads carry a number in their red channel, so the recorded vertices show in
 * which order they were drawn.
 */
#include "engine/renderer/renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/renderer/custom_command.h"
#include "engine/renderer/gl_program.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/renderer/gl_program_state.h"
#include "engine/renderer/group_command.h"
#include "engine/renderer/quad_command.h"
#include "engine/renderer/recording_device.h"
#include "engine/renderer/triangles_command.h"
#include "tests/support/log_capture.h"

namespace {

using engine::BlendFunc;
using engine::Mat4;
using engine::QuadCommand;

// A renderer on a recording device, and quads whose red channel tells them apart once drawn.
class RendererQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dev = std::make_unique<engine::RecordingDevice>();
    // The renderer takes over the device; the raw pointer kept here reads its records and is valid
    // only while the renderer lives.
    device = dev.get();
    renderer = std::make_unique<engine::Renderer>(std::move(dev));
    plain =
        renderer->getProgramCache()->getDefaultState(engine::GLProgramCache::kPositionTextureColor);
    colour = renderer->getProgramCache()->getDefaultState(engine::GLProgramCache::kPositionColor);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(colour, nullptr);
  }

  static engine::V3F_C4B_T2F_Quad quadMarked(std::uint8_t mark) {
    engine::V3F_C4B_T2F_Quad q{};
    engine::V3F_C4B_T2F* c[] = {&q.bl, &q.br, &q.tl, &q.tr};
    for (int i = 0; i < 4; ++i) {
      // Bit 0 of i gives x and bit 1 gives y, so bl, br, tl, tr become the corners (0,0), (1,0),
      // (0,1), (1,1) of a unit square. The test of disjoint commands relies on that width of 1.
      c[i]->x = float(i & 1);
      c[i]->y = float(i >> 1);
      c[i]->r = mark;
    }
    return q;
  }

  // The marks of every drawn quad, in drawing order.
  std::vector<int> drawnMarks() const {
    // Four vertices make one quad, so one red value is taken for each group of four; draws that
    // hold triangles do not fit this.
    std::vector<int> marks;
    for (const auto& d : device->draws)
      for (std::size_t v = 0; v < d.vertices.size(); v += 4) marks.push_back(d.vertices[v].r);
    return marks;
  }

  engine::RecordingDevice* device = nullptr;
  std::unique_ptr<engine::Renderer> renderer;
  engine::GLProgramState* plain = nullptr;
  engine::GLProgramState* colour = nullptr;
};

TEST_F(RendererQueueTest, CommandsDrawByGlobalZThenQueueOrder) {
  const float z[] = {5, -1, 0, 5, -1, 0};
  std::vector<engine::V3F_C4B_T2F_Quad> quads;
  // All quads are stored before any address is taken, since a growing vector would move them; the
  // command vector has its full size from the start for the same reason.
  for (int i = 0; i < 6; ++i) quads.push_back(quadMarked(std::uint8_t(i)));
  std::vector<QuadCommand> cmds(6);
  for (int i = 0; i < 6; ++i) {
    cmds[i].init(z[i], nullptr, colour, BlendFunc::kAlphaNonPremultiplied, &quads[i], 1, Mat4());
    renderer->addCommand(&cmds[i]);
  }
  renderer->render();
  // Depth -1 holds commands 1 and 4, depth 0 holds 2 and 5, depth 5 holds 0 and 3; equal depths
  // keep the order in which they were queued.
  EXPECT_EQ(drawnMarks(), (std::vector<int>{1, 4, 2, 5, 0, 3}));
  // Same material throughout: one draw call for all of them.
  EXPECT_EQ(renderer->getDrawCalls(), 1u);
  EXPECT_EQ(renderer->getDrawnVertices(), 24u);
  EXPECT_EQ(renderer->getQueuedCommandCount(), 0u);
}

TEST_F(RendererQueueTest, OneDrawCallPerRunOfEqualMaterial) {
  // Texture, second texture, program state and blend function each end a run; a run is only
  // ever joined by the command right after it.
  struct Step {
    unsigned texture0, texture1;
    bool colour_program;
    BlendFunc blend;
  };
  const BlendFunc alpha = BlendFunc::kAlphaNonPremultiplied, add = BlendFunc::kAdditive;
  const std::vector<Step> steps = {
      {7, 0, false, alpha}, {7, 0, false, alpha},  // run 1
      {8, 0, false, alpha},                        // run 2: other texture
      {8, 9, false, alpha},                        // run 3: other alpha texture
      {8, 9, true, alpha},  {8, 9, true, alpha},   // run 4: other program
      {8, 9, true, add},                           // run 5: other blend
      {7, 0, false, alpha},                        // run 6: the first material again
  };
  // All quads lie on the same spot, so no command can be moved past another to join an earlier
  // run.
  std::vector<engine::V3F_C4B_T2F_Quad> quads(steps.size(), quadMarked(0));
  std::vector<QuadCommand> cmds(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    cmds[i].init(0, steps[i].texture0, steps[i].texture1, steps[i].colour_program ? colour : plain,
                 steps[i].blend, &quads[i], 1, Mat4());
    renderer->addCommand(&cmds[i]);
  }
  renderer->render();
  EXPECT_EQ(renderer->getDrawCalls(), 6u);
  ASSERT_EQ(device->draws.size(), 6u);
  // Run 1 is two quads: 2 x 4 vertices and 2 x 6 indices. Positions in draws are one below the run
  // numbers above.
  EXPECT_EQ(device->draws[0].vertices.size(), 8u);
  EXPECT_EQ(device->draws[0].index_count, 12u);
  EXPECT_EQ(device->draws[3].texture1, 9u);
  EXPECT_EQ(device->draws[4].blend, add);
  EXPECT_EQ(device->draws[5].texture0, 7u);
  // The state cache sets only what changes: programs plain, colour, plain; the blend function
  // alpha, additive, alpha.
  EXPECT_EQ(device->program_changes, 3);
  EXPECT_EQ(device->blend_changes, 3);
}

TEST_F(RendererQueueTest, TrianglesBatchWithQuadsAndKeepTheirOwnIndices) {
  engine::V3F_C4B_T2F_Quad q = quadMarked(1);
  const engine::V3F_C4B_T2F tri[3] = {q.bl, q.br, q.tl};
  const std::uint16_t idx[] = {2, 1, 0};
  QuadCommand quad;
  engine::TrianglesCommand triangles;
  quad.init(0, 3u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q, 1, Mat4());
  // Texture, program and blend function equal those of the quad, so both fit one batch; the
  // transform differs, but that does not split it.
  triangles.init(0, 3u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, tri, 3, idx, 3,
                 Mat4::translation(10.0f, 20.0f));
  renderer->addCommand(&quad);
  renderer->addCommand(&triangles);
  renderer->render();
  ASSERT_EQ(device->draws.size(), 1u);
  const auto& d = device->draws[0];
  // Four quad vertices come first, then three of the triangle; six indices and three make nine.
  ASSERT_EQ(d.vertices.size(), 7u);
  EXPECT_EQ(d.index_count, 9u);
  // Transformed as they were copied; the quad (identity) untouched.
  EXPECT_FLOAT_EQ(d.vertices[4].x, 10.0f);
  // Vertex 6 is the triangle's tl corner (0, 1) moved by (10, 20), which gives y = 21.
  EXPECT_FLOAT_EQ(d.vertices[6].y, 21.0f);
  EXPECT_FLOAT_EQ(d.vertices[3].x, 1.0f);
}

TEST_F(RendererQueueTest, LargeQuadRunsSplitAtTheSixteenBitIndexLimit) {
  const std::size_t n = 20000;  // 80000 vertices
  std::vector<engine::V3F_C4B_T2F_Quad> quads(n, quadMarked(2));
  QuadCommand cmd;
  cmd.init(0, 1u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, quads.data(), n, Mat4());
  renderer->addCommand(&cmd);
  renderer->render();
  // Sixteen-bit indices reach at most 65536 vertices, so 80000 need two draws. A split must fall
  // between quads, hence the multiple of 4 below.
  ASSERT_EQ(device->draws.size(), 2u);
  EXPECT_LE(device->draws[0].vertices.size(), engine::Renderer::kMaxBatchVertices);
  EXPECT_EQ(device->draws[0].vertices.size() % 4, 0u);
  EXPECT_EQ(renderer->getDrawnVertices(), n * 4);
}

TEST_F(RendererQueueTest, GroupsDrawTheirOwnQueueInPlaceWithTheirCamera) {
  engine::V3F_C4B_T2F_Quad q[4] = {quadMarked(0), quadMarked(1), quadMarked(2), quadMarked(3)};
  QuadCommand before, inner_late, inner_early, after;
  engine::GroupCommand group;
  const Mat4 camera = Mat4::scale(2.0f, 2.0f);
  before.init(0, 1u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q[0], 1, Mat4());
  after.init(0, 1u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q[3], 1, Mat4());
  group.init(0, renderer.get());
  group.setCamera(camera);
  // Depths 9 and -9 lie on both sides of the outer depth 0. If the group's commands were sorted
  // with the outer ones, mark 1 would come first and mark 2 last.
  inner_late.init(9, 1u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q[2], 1, Mat4());
  inner_early.init(-9, 1u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q[1], 1, Mat4());
  renderer->addCommand(&before);
  // The group command marks the place in the outer queue where the inner queue is drawn; commands
  // added between pushGroup and popGroup go to the inner one.
  renderer->addCommand(&group);
  renderer->pushGroup(group.getRenderQueueId());
  renderer->addCommand(&inner_late);
  renderer->addCommand(&inner_early);  // sorted within the group only
  renderer->popGroup();
  renderer->addCommand(&after);
  renderer->render();
  EXPECT_EQ(drawnMarks(), (std::vector<int>{0, 1, 2, 3}));
  // Same material, but the group boundary and camera end the batches.
  ASSERT_EQ(device->draws.size(), 3u);
  // The outer draws use the identity here, so the last check shows that the group's camera no
  // longer applies after it.
  const Mat4 identity;
  const std::vector<float> frame(identity.m, identity.m + 16), cam(camera.m, camera.m + 16);
  EXPECT_EQ(device->draws[0].mvp, frame);
  EXPECT_EQ(device->draws[1].mvp, cam);
  EXPECT_EQ(device->draws[2].mvp, frame);
}

TEST_F(RendererQueueTest, CustomCommandsRunInOrderAfterThePendingBatch) {
  engine::V3F_C4B_T2F_Quad q = quadMarked(5);
  QuadCommand quad;
  engine::CustomCommand custom;
  // A start value that no frame here produces, so a callback that never runs fails the check
  // below.
  std::size_t draws_seen = 99;
  Mat4 mv_seen;
  custom.setFunc([&](const Mat4&, const Mat4& mv) {
    draws_seen = device->draws.size();
    mv_seen = mv;
    // The callback reports its own draw of 3 vertices, which is how custom drawing enters the
    // statistics: 1 + 1 calls and 4 + 3 vertices.
    renderer->addDrawnBatch(3);
  });
  quad.init(0, 1u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q, 1, Mat4());
  custom.init(0, Mat4::translation(1, 2));
  renderer->addCommand(&quad);
  renderer->addCommand(&custom);
  renderer->render();
  EXPECT_EQ(draws_seen, 1u);  // the quad was drawn before the callback ran
  EXPECT_EQ(mv_seen, Mat4::translation(1, 2));
  EXPECT_EQ(renderer->getDrawCalls(), 2u);
  EXPECT_EQ(renderer->getDrawnVertices(), 7u);
  // Statistics are those of the last frame drawn.
  renderer->render();
  EXPECT_EQ(renderer->getDrawCalls(), 0u);
}

TEST_F(RendererQueueTest, DisjointCommandsJoinAnEarlierBatchOfTheirMaterial) {
  // Marks by queue order; texture 1, texture 2, texture 1 again at x = 0, 10 and `third_x`.
  // The third joins the first batch only when it stays clear of the second, and never past a
  // custom command; with merging off everything is drawn as queued.
  struct Case {
    float third_x;
    bool custom_between;
    bool merge;
    std::vector<int> order;
    // Includes the draw a custom command reports, so that case counts three quads plus one.
    unsigned calls;
  } const cases[] = {
      {20.0f, false, true, {0, 2, 1}, 2},  // clear of the second: merged
      {10.5f, false, true, {0, 1, 2}, 3},  // overlaps it: stays behind it
      {11.0f, false, true, {0, 1, 2}, 3},  // touching counts as overlapping
      {20.0f, true, true, {0, 1, 2}, 4},   // custom command in between
      {20.0f, false, false, {0, 1, 2}, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.third_x) + (k.custom_between ? " custom" : "") +
                 (k.merge ? "" : " off"));
    // Recorded draws add up over frames, so those of the previous case are removed.
    device->draws.clear();
    renderer->setMergeAcrossOrder(k.merge);
    engine::V3F_C4B_T2F_Quad q[3] = {quadMarked(0), quadMarked(1), quadMarked(2)};
    QuadCommand cmds[3];
    const unsigned textures[3] = {1u, 2u, 1u};
    // Each quad is 1 wide, so the second covers 10 to 11: a third at 10.5 overlaps it, one at 11.0
    // shares its edge and one at 20.0 is clear.
    const float xs[3] = {0.0f, 10.0f, k.third_x};
    engine::CustomCommand custom;
    custom.setFunc([&](const Mat4&, const Mat4&) { renderer->addDrawnBatch(1); });
    custom.init(0, Mat4());
    for (int i = 0; i < 3; ++i) {
      cmds[i].init(0, textures[i], 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q[i], 1,
                   Mat4::translation(xs[i], 0.0f));
      if (i == 2 && k.custom_between) renderer->addCommand(&custom);
      renderer->addCommand(&cmds[i]);
    }
    renderer->render();
    EXPECT_EQ(drawnMarks(), k.order);
    EXPECT_EQ(renderer->getDrawCalls(), k.calls);
  }
  renderer->setMergeAcrossOrder(true);
}

TEST_F(RendererQueueTest, TheBreakdownListsEveryDrawCallOfTheLastFrame) {
  // Two quads and a triangle of one texture (one call), a custom draw, and a group of a
  // colour quad: three calls, each with its queue, kind, texture, program and make-up.
  engine::V3F_C4B_T2F_Quad q[4] = {quadMarked(0), quadMarked(1), quadMarked(2), quadMarked(3)};
  const engine::V3F_C4B_T2F tri[3] = {q[0].bl, q[0].br, q[0].tl};
  const std::uint16_t idx[] = {0, 1, 2};
  QuadCommand a, b, in_group;
  engine::TrianglesCommand t;
  engine::CustomCommand custom;
  engine::GroupCommand group;
  custom.setFunc([&](const Mat4&, const Mat4&) { renderer->addDrawnBatch(6); });
  // Queued anew for each frame because rendering empties the queues; the commands live outside the
  // lambda since the queue keeps their addresses until render.
  auto queueFrame = [&] {
    a.init(0, 7u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q[0], 1, Mat4());
    b.init(0, 7u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q[1], 1, Mat4());
    t.init(0, 7u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, tri, 3, idx, 3, Mat4());
    custom.init(0, Mat4());
    group.init(0, renderer.get());
    in_group.init(0, nullptr, colour, BlendFunc::kAlphaNonPremultiplied, &q[2], 1, Mat4());
    const std::vector<engine::RenderCommand*> top = {&a, &b, &t, &custom, &group};
    for (engine::RenderCommand* c : top) renderer->addCommand(c);
    renderer->pushGroup(group.getRenderQueueId());
    renderer->addCommand(&in_group);
    renderer->popGroup();
  };
  queueFrame();
  renderer->render();
  EXPECT_TRUE(renderer->getBreakdown().empty());  // off by default
  // Switched on before the second frame is queued and rendered, as the records come from that
  // frame.
  renderer->setBreakdownEnabled(true);
  queueFrame();
  renderer->render();
  const auto& r = renderer->getBreakdown();
  ASSERT_EQ(r.size(), renderer->getDrawCalls());
  ASSERT_EQ(r.size(), 3u);
  using Kind = engine::Renderer::DrawRecord::Kind;
  EXPECT_EQ(r[0].kind, Kind::kMixed);
  EXPECT_EQ(r[0].texture, 7u);
  EXPECT_EQ(r[0].commands, 3u);
  EXPECT_EQ(r[0].vertices, 11u);
  EXPECT_STREQ(r[0].program, engine::GLProgramCache::kPositionTextureColor);
  EXPECT_EQ(r[1].kind, Kind::kCustom);
  EXPECT_EQ(r[1].vertices, 6u);
  EXPECT_EQ(r[2].kind, Kind::kQuads);
  // The id is read after the last group.init, which belongs to the frame the records describe.
  EXPECT_EQ(r[2].queue, group.getRenderQueueId());
  EXPECT_EQ(r[0].queue, 0);
  EXPECT_EQ(
      engine::Renderer::describe(r[0]),
      std::string("q0 mixed tex 7 ") + engine::GLProgramCache::kPositionTextureColor + " x3 v11");
  // For a custom draw the text holds just queue, kind and vertex count, without texture, program
  // or number of commands.
  EXPECT_EQ(engine::Renderer::describe(r[1]), "q0 custom v6");
  EXPECT_GE(renderer->getGLMilliseconds(), 0.0);
  EXPECT_GT(renderer->getRenderEndSeconds(), 0.0);
}

TEST_F(RendererQueueTest, AProgramThatDoesNotBuildLogsTheDriverMessageAndDrawsNothing) {
  // Created before addProgram so that the message logged during the build is caught.
  testsupport::LogCapture log;
  engine::GLProgram* p = renderer->getProgramCache()->addProgram(
      "Broken", engine::GLProgramCache::standardVertexShader(), "#error broken\n");
  // A failed build returns null and leaves no usable entry under the name, so later lookups give
  // null too.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(renderer->getProgramCache()->getGLProgram("Broken"), nullptr);
  EXPECT_EQ(renderer->getProgramCache()->getDefaultState("Broken"), nullptr);
  EXPECT_TRUE(log.mentions("GLProgram: \"Broken\" does not build: 0:1(1): preprocessor error"));
  // A command without a usable program state is skipped.
  engine::V3F_C4B_T2F_Quad q = quadMarked(1);
  QuadCommand cmd;
  cmd.init(0, 1u, 0u, nullptr, BlendFunc::kAlphaNonPremultiplied, &q, 1, Mat4());
  renderer->addCommand(&cmd);
  renderer->render();
  EXPECT_TRUE(device->draws.empty());
}

TEST_F(RendererQueueTest, ProgramStatesCarryTheirExtraUniformsPerDraw) {
  engine::GLProgram* prog =
      renderer->getProgramCache()->getGLProgram(engine::GLProgramCache::kPositionTextureColor);
  // A second state on the program that plain also uses, so the uniforms set below belong to this
  // object and not to the program.
  engine::GLProgramState* state = engine::GLProgramState::create(prog);
  // Held until the release at the end, as the queued command refers to it during render.
  state->retain();
  state->setUniformFloat("u_alpha", 0.5f);
  state->setUniformVec2("uv_offset", 0.25f, 0.75f);
  state->setUniformVec4("blend_color", 1, 0, 0, 1);
  state->setUniformFloat("u_alpha", 0.25f);  // replaces, does not add
  EXPECT_EQ(state->getUniformCount(), 3u);
  engine::V3F_C4B_T2F_Quad q = quadMarked(1);
  QuadCommand a, b;
  a.init(0, 1u, 0u, state, BlendFunc::kAlphaNonPremultiplied, &q, 1, Mat4());
  b.init(0, 1u, 0u, plain, BlendFunc::kAlphaNonPremultiplied, &q, 1, Mat4());
  renderer->addCommand(&a);
  renderer->addCommand(&b);
  renderer->render();
  EXPECT_EQ(device->draws.size(), 2u);  // another state object: another batch
  const unsigned p = prog->getProgram();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((device->uniforms[{p, device->uniformLocation(p, "u_alpha")}]),
            (std::vector<float>{0.25f}));
  EXPECT_EQ((device->uniforms[{p, device->uniformLocation(p, "uv_offset")}]),
            (std::vector<float>{0.25f, 0.75f}));
  state->release();
}

}  // namespace
