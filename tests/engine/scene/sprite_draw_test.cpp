// Sprites, layers and render commands drawn headless and read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/custom_command.h"
#include "engine/renderer/gl_device.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/renderer/gl_program_state.h"
#include "engine/renderer/group_command.h"
#include "engine/renderer/image.h"
#include "engine/renderer/quad_command.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/draw_protocol.h"
#include "engine/scene/layer_color.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"
#include "engine/scene/visit_context.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/engine/scene/headless_scene_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using engine::Rect;
using engine::Size;
using engine::Vec2;

struct Px {
  int r, g, b;
};
const Px kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

class SpriteDrawTest : public scenetest::HeadlessSceneTest {
 protected:
  static engine::Texture2D* texture(const std::vector<std::uint8_t>& rgba, int w, int h) {
    return nearestTexture(rgba, w, h);
  }
  static std::vector<std::uint8_t> rgba(std::initializer_list<Px> pixels, int alpha = 255) {
    std::vector<std::uint8_t> out;
    for (const Px& p : pixels) {
      out.push_back(std::uint8_t(p.r));
      out.push_back(std::uint8_t(p.g));
      out.push_back(std::uint8_t(p.b));
      out.push_back(std::uint8_t(alpha));
    }
    return out;
  }

  Px at(int x, int y) const {
    const std::uint8_t* p = rgbaAt(x, y);
    return Px{p[0], p[1], p[2]};
  }
  static bool near(const Px& a, const Px& b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
  }
  static std::string str(const Px& p) {
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
  }
};

TEST_F(SpriteDrawTest, ASpriteOfKnownColourLandsWhereItsAnchorIs) {
  std::vector<std::uint8_t> red(8 * 8 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  engine::Sprite* s = engine::Sprite::createWithTexture(texture(red, 8, 8));
  s->setPosition(20.0f, 40.0f);  // centred there: x 16..24, y 36..44
  scene->addChild(s);
  frame();
  EXPECT_TRUE(near(at(20, 40), kRed)) << str(at(20, 40));
  EXPECT_TRUE(near(at(16, 36), kRed));
  EXPECT_TRUE(near(at(23, 43), kRed));
  EXPECT_TRUE(near(at(25, 40), kBlack));
  EXPECT_TRUE(near(at(20, 45), kBlack));
  EXPECT_TRUE(near(at(15, 40), kBlack));
  EXPECT_EQ(director->getDrawCalls(), 1u);
  EXPECT_EQ(director->getDrawnVertices(), 4u);
}

TEST_F(SpriteDrawTest, TheThreeDProjectionShowsTheZeroPlaneLikeTheTwoDOne) {
  // The default eye distance puts the design rectangle exactly in view at z = 0.
  std::vector<std::uint8_t> red(4 * 4 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  engine::Sprite* s = engine::Sprite::createWithTexture(texture(red, 4, 4));
  s->setScale(4.0f);
  s->setPosition(20.0f, 40.0f);  // x 12..28, y 32..48
  scene->addChild(s);
  for (auto projection : {engine::Director::Projection::k2D, engine::Director::Projection::k3D}) {
    director->setProjection(projection);
    frame();
    SCOPED_TRACE(projection == engine::Director::Projection::k3D ? "3D" : "2D");
    EXPECT_TRUE(near(at(13, 33), kRed)) << str(at(13, 33));
    EXPECT_TRUE(near(at(27, 47), kRed)) << str(at(27, 47));
    EXPECT_TRUE(near(at(30, 40), kBlack)) << str(at(30, 40));
    EXPECT_TRUE(near(at(20, 50), kBlack)) << str(at(20, 50));
  }
  EXPECT_FLOAT_EQ(director->getZEye(), 32.0f / std::tan(30.0f * 3.14159265f / 180.0f));
}

// Sprite used to drop a frame's trim: a trimmed frame was drawn at the size of its region and
// from the corner of the content rectangle, instead of at its place inside the untrimmed
// picture.
TEST_F(SpriteDrawTest, ATrimmedFrameDrawsAtItsPlaceInsideTheUntrimmedPicture) {
  std::vector<std::uint8_t> green(4 * 4 * 4);
  for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  // A 4 x 4 region of a 16 x 16 picture, 4 right of and 2 below the centre: its lower-left
  // corner sits at (10, 4) in the picture.
  engine::SpriteFrame* f = engine::SpriteFrame::createWithTexture(
      texture(green, 4, 4), Rect(0, 0, 4, 4), false, Vec2(4, -2), Size(16, 16));
  engine::Sprite* s = engine::Sprite::createWithSpriteFrame(f);
  EXPECT_EQ(s->getContentSize(), Size(16, 16));
  EXPECT_EQ(s->getOffsetPosition(), Vec2(10, 4));
  s->setAnchorPoint(Vec2(0, 0));
  s->setScale(2.0f);  // the region covers x 20..28, y 8..16
  scene->addChild(s);
  frame();
  EXPECT_TRUE(near(at(24, 12), kGreen)) << str(at(24, 12));
  EXPECT_TRUE(near(at(4, 4), kBlack));  // where the untrimmed corner is
  EXPECT_TRUE(near(at(30, 12), kBlack));
  // Flipped, the trim is mirrored too: x 2..6 in the picture, 4..12 on screen.
  s->setFlippedX(true);
  frame();
  EXPECT_TRUE(near(at(8, 12), kGreen)) << str(at(8, 12));
  EXPECT_TRUE(near(at(24, 12), kBlack));
}

TEST_F(SpriteDrawTest, FlipsMirroredFramesAndRotatedFramesShowTheRightCorners) {
  // The picture, upright: red green / blue white. Stored plain, and turned clockwise (the
  // picture's bottom-left at the region's top-left).
  const std::vector<std::uint8_t> plain = rgba({kRed, kGreen, kBlue, kWhite});
  const std::vector<std::uint8_t> turned = rgba({kBlue, kRed, kWhite, kGreen});
  engine::Texture2D* plain_tex = texture(plain, 2, 2);
  engine::Texture2D* turned_tex = texture(turned, 2, 2);
  // Kept past the frames that drain the autorelease pool.
  plain_tex->retain();
  turned_tex->retain();
  for (int rotated = 0; rotated < 2; ++rotated) {
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
      for (int flip = 0; flip < 4; ++flip) {
        const bool fx = flip & 1, fy = flip & 2;
        SCOPED_TRACE("rotated " + std::to_string(rotated) + " mirrored " +
                     std::to_string(mirrored) + " flip x " + std::to_string(fx) + " flip y " +
                     std::to_string(fy));
        engine::SpriteFrame* f = engine::SpriteFrame::createWithTexture(
            rotated ? turned_tex : plain_tex, Rect(0, 0, 2, 2), rotated, Vec2(), Size(2, 2));
        f->setMirrored(mirrored);
        engine::Sprite* s = engine::Sprite::createWithSpriteFrame(f);
        s->setFlippedX(fx);
        s->setFlippedY(fy);
        s->setScale(32.0f);
        s->setPosition(32.0f, 32.0f);
        scene->removeAllChildren();
        scene->addChild(s);
        frame();
        // Mirroring and flipping x cancel out; flipping y swaps top and bottom.
        const bool swap_lr = (mirrored != 0) != fx;
        Px tl = kRed, tr = kGreen, bl = kBlue, br = kWhite;
        if (swap_lr) {
          std::swap(tl, tr);
          std::swap(bl, br);
        }
        if (fy) {
          std::swap(tl, bl);
          std::swap(tr, br);
        }
        EXPECT_TRUE(near(at(16, 48), tl)) << str(at(16, 48));
        EXPECT_TRUE(near(at(48, 48), tr)) << str(at(48, 48));
        EXPECT_TRUE(near(at(16, 16), bl)) << str(at(16, 16));
        EXPECT_TRUE(near(at(48, 16), br)) << str(at(48, 16));
      }
    }
  }
  plain_tex->release();
  turned_tex->release();
}

TEST_F(SpriteDrawTest, StraightAndPremultipliedAlphaBothBlendToHalfStrength) {
  // Over black: a straight half-transparent red and a premultiplied one (its colour already
  // halved) both give half red; premultiplied colour drawn as straight would give a quarter.
  engine::Texture2D* straight = texture(rgba({kRed}, 128), 1, 1);
  std::vector<std::uint8_t> pm = {128, 0, 0, 128};
  engine::Texture2D* premultiplied = texture(pm, 1, 1);
  premultiplied->setPremultipliedAlpha(true);
  engine::Sprite* a = engine::Sprite::createWithTexture(straight);
  engine::Sprite* b = engine::Sprite::createWithTexture(premultiplied);
  EXPECT_EQ(a->getBlendFunc(), engine::BlendFunc::kAlphaNonPremultiplied);
  EXPECT_EQ(b->getBlendFunc(), engine::BlendFunc::kAlphaPremultiplied);
  a->setScale(16.0f);
  b->setScale(16.0f);
  a->setPosition(16.0f, 32.0f);
  b->setPosition(48.0f, 32.0f);
  scene->addChild(a);
  scene->addChild(b);
  frame();
  EXPECT_TRUE(near(at(16, 32), Px{128, 0, 0}, 2)) << str(at(16, 32));
  EXPECT_TRUE(near(at(48, 32), Px{128, 0, 0}, 2)) << str(at(48, 32));
  // Opacity scales both the same way: the premultiplied one by its vertex colour as well.
  a->setOpacity(128);
  b->setOpacity(128);
  frame();
  EXPECT_TRUE(near(at(16, 32), Px{64, 0, 0}, 2)) << str(at(16, 32));
  EXPECT_TRUE(near(at(48, 32), Px{64, 0, 0}, 2)) << str(at(48, 32));
}

TEST_F(SpriteDrawTest, EtcTexturesTakeTheirAlphaFromASeparateTextureOrTheirLowerHalf) {
  using picturefiles::Rgba;
  director->getRenderer()->setClearColor(engine::Color4F(0, 0, 1, 1));
  const Rgba red{255, 0, 0, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};
  auto etc = [](const picturefiles::Bytes& px, int w, int h) {
    picturefiles::Bytes file = picturefiles::pkm(px, w, h);
    engine::Image img;
    EXPECT_TRUE(img.initWithImageData(file.data(), file.size()));
    return engine::Texture2D::createWithImage(&img);
  };
  // Separate: a red colour picture, its alpha opaque on the left half only.
  engine::Texture2D* colour = etc(picturefiles::quadrants(8, 8, red, red, red, red), 8, 8);
  engine::Texture2D* alpha = etc(picturefiles::quadrants(8, 8, white, black, white, black), 8, 8);
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(alpha, nullptr);
  colour->setAlphaTexture(alpha);
  // Combined: the colour above, the alpha picture below, in one 8 x 16 picture.
  engine::Texture2D* combined = etc(picturefiles::quadrants(8, 16, red, red, white, black), 8, 16);
  ASSERT_NE(combined, nullptr);
  ASSERT_TRUE(combined->setCombinedAlpha(true));
  colour->retain();
  combined->retain();
  for (engine::Texture2D* t : {colour, combined}) {
    SCOPED_TRACE(t == colour ? "separate" : "combined");
    t->setLinearFilter(false);
    engine::Sprite* s = engine::Sprite::createWithTexture(t);
    EXPECT_EQ(s->getContentSize(), Size(8, 8));
    s->setScale(8.0f);
    s->setPosition(32.0f, 32.0f);
    scene->removeAllChildren();
    scene->addChild(s);
    frame();
    EXPECT_TRUE(near(at(16, 32), kRed, 12)) << str(at(16, 32));
    EXPECT_TRUE(near(at(48, 32), kBlue, 12)) << str(at(48, 32));
  }
  colour->release();
  combined->release();
}

TEST_F(SpriteDrawTest, GlobalZOrderBeatsTheTreeAcrossParents) {
  engine::Node* front_parent = engine::Node::create();
  engine::Node* back_parent = engine::Node::create();
  scene->addChild(back_parent, 0);
  scene->addChild(front_parent, 1);
  engine::LayerColor* red = engine::LayerColor::create(engine::Color4B(255, 0, 0, 255), 64, 64);
  engine::LayerColor* blue = engine::LayerColor::create(engine::Color4B(0, 0, 255, 255), 64, 64);
  front_parent->addChild(red);
  back_parent->addChild(blue);
  frame();
  EXPECT_TRUE(near(at(32, 32), kRed));  // tree order: the later parent on top
  red->setGlobalZOrder(-1.0f);
  frame();
  EXPECT_TRUE(near(at(32, 32), kBlue)) << str(at(32, 32));
}

// Sprites keep their quad in world space between frames; every way the world transform can
// change without the sprite itself moving must still reach the picture.
TEST_F(SpriteDrawTest, WorldSpaceQuadsFollowEveryChangeOfTheWorldTransform) {
  engine::Node* parent = engine::Node::create();
  engine::Node* other = engine::Node::create();
  scene->addChild(parent);
  scene->addChild(other);
  engine::Sprite* s = engine::Sprite::createWithTexture(texture(rgba({kRed}), 1, 1));
  s->setScale(8.0f);
  s->setPosition(8.0f, 8.0f);  // x, y 4..12
  parent->addChild(s);
  frame();
  ASSERT_TRUE(near(at(8, 8), kRed));
  struct Step {
    const char* what;
    std::function<void()> change;
    int x, y;  // where the sprite's centre is afterwards
  };
  const std::vector<Step> steps = {
      {"parent moved", [&] { parent->setPosition(16.0f, 0.0f); }, 24, 8},
      {"parent moved while the sprite was hidden",
       [&] {
         s->setVisible(false);
         frame();
         parent->setPosition(32.0f, 0.0f);
         frame();
         s->setVisible(true);
       },
       40, 8},
      {"parent moved while it was hidden itself",
       [&] {
         parent->setVisible(false);
         frame();
         parent->setPosition(48.0f, 0.0f);
         frame();
         parent->setVisible(true);
       },
       56, 8},
      {"moved to another parent",
       [&] {
         s->retain();
         s->removeFromParent();
         other->setPosition(0.0f, 40.0f);
         other->addChild(s);
         s->release();
       },
       8, 48},
      {"the root transform changed",
       [&] {
         director->loadMatrix(engine::Director::MatrixStack::kModelView,
                              engine::Mat4::translation(16.0f, 0.0f));
       },
       24, 48},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    frame();
    EXPECT_TRUE(near(at(step.x, step.y), kRed)) << str(at(step.x, step.y));
    EXPECT_EQ(director->getDrawnVertices(), 4u);
  }
}

// A node drawing its children in a render group seen through its own camera.
class CameraGroup : public engine::Node {
 public:
  static CameraGroup* create(const engine::Mat4& camera) {
    auto* g = new CameraGroup;
    g->camera_ = camera;
    g->autorelease();
    return g;
  }
  void visit(engine::VisitContext& context, const engine::Mat4& parent_transform,
             std::uint32_t flags) override {
    group_.init(getGlobalZOrder(), context.renderer);
    group_.setCamera(camera_);
    context.renderer->addCommand(&group_);
    context.renderer->pushGroup(group_.getRenderQueueId());
    engine::Node::visit(context, parent_transform, flags);
    context.renderer->popGroup();
  }

 private:
  engine::Mat4 camera_;
  engine::GroupCommand group_;
};

TEST_F(SpriteDrawTest, AGroupCommandDrawsThroughItsOwnCamera) {
  // The frame's camera shows 64 x 64 units; the group's shows 32 x 32, so its 16-unit box
  // covers half the frame while the same box outside covers a quarter.
  CameraGroup* group =
      CameraGroup::create(engine::Mat4::orthographic(0.0f, 32.0f, 0.0f, 32.0f, -1.0f, 1.0f));
  group->addChild(engine::LayerColor::create(engine::Color4B(0, 255, 0, 255), 16, 16));
  engine::LayerColor* outside = engine::LayerColor::create(engine::Color4B(255, 0, 0, 255), 16, 16);
  outside->setPosition(48.0f, 48.0f);
  scene->addChild(group);
  scene->addChild(outside);
  frame();
  EXPECT_TRUE(near(at(28, 28), kGreen)) << str(at(28, 28));
  EXPECT_TRUE(near(at(34, 34), kBlack)) << str(at(34, 34));
  EXPECT_TRUE(near(at(56, 56), kRed)) << str(at(56, 56));
  EXPECT_TRUE(near(at(46, 56), kBlack));
  EXPECT_EQ(director->getDrawCalls(), 2u);
}

// What the 3D entity does: a custom command drawing a mesh from static buffers through the
// device, with a program state's uniforms, between two batches.
TEST_F(SpriteDrawTest, ACustomCommandDrawsAStaticMeshInQueueOrder) {
  engine::Renderer* r = director->getRenderer();
  engine::GLDevice* device = r->getDevice();
  const engine::V3F_C4B_T2F mesh[4] = {{0, 0, 0, 0, 255, 0, 255, 0, 0},
                                       {32, 0, 0, 0, 255, 0, 255, 0, 0},
                                       {0, 32, 0, 0, 255, 0, 255, 0, 0},
                                       {32, 32, 0, 0, 255, 0, 255, 0, 0}};
  const std::uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  const unsigned vbo = device->createStaticBuffer(false, mesh, sizeof(mesh));
  const unsigned ibo = device->createStaticBuffer(true, idx, sizeof(idx));
  ASSERT_NE(vbo, 0u);
  ASSERT_NE(ibo, 0u);
  // Under the mesh (queued first) a red layer; over it (later) a blue one on the right half.
  engine::LayerColor* under = engine::LayerColor::create(engine::Color4B(255, 0, 0, 255), 64, 64);
  engine::LayerColor* over = engine::LayerColor::create(engine::Color4B(0, 0, 255, 255), 16, 64);
  over->setPosition(48.0f, 0.0f);
  struct MeshNode : engine::Node {
    engine::CustomCommand cmd;
    void draw(engine::Renderer* renderer, const engine::Mat4& t, std::uint32_t) override {
      cmd.init(getGlobalZOrder(), t);
      renderer->addCommand(&cmd);
    }
  };
  auto* node = new MeshNode;
  node->autorelease();
  node->setPosition(16.0f, 16.0f);
  node->cmd.setFunc([&](const engine::Mat4& projection, const engine::Mat4& mv) {
    r->getDefaultState(nullptr)->apply(projection, mv);
    device->setBlendFunc(engine::BlendFunc::kDisable);
    device->drawStatic(vbo, ibo, 6);
    r->addDrawnBatch(4);
  });
  scene->addChild(under);
  scene->addChild(node);
  scene->addChild(over);
  frame();
  EXPECT_TRUE(near(at(8, 8), kRed)) << str(at(8, 8));
  EXPECT_TRUE(near(at(32, 32), kGreen)) << str(at(32, 32));  // mesh at 16..48
  EXPECT_TRUE(near(at(52, 32), kBlue)) << str(at(52, 32));
  EXPECT_EQ(director->getDrawCalls(), 3u);
  EXPECT_EQ(director->getDrawnVertices(), 12u);
  device->deleteStaticBuffer(vbo);
  device->deleteStaticBuffer(ibo);
}

// Queues a green square under the sprite it hooks, counting its calls.
class Underlay : public engine::DrawProtocol {
 public:
  void onDraw(engine::Renderer* renderer) override {
    ++calls;
    quad = {};
    const float s = 48.0f;
    engine::V3F_C4B_T2F* c[] = {&quad.bl, &quad.br, &quad.tl, &quad.tr};
    for (int i = 0; i < 4; ++i) {
      c[i]->x = (i & 1) ? s : 0.0f;
      c[i]->y = (i >> 1) ? s : 0.0f;
      c[i]->g = c[i]->a = 255;
    }
    cmd.init(0.0f, nullptr, renderer->getDefaultState(nullptr),
             engine::BlendFunc::kAlphaNonPremultiplied, &quad, 1, engine::Mat4());
    renderer->addCommand(&cmd);
  }
  int calls = 0;
  engine::V3F_C4B_T2F_Quad quad{};
  engine::QuadCommand cmd;
};

TEST_F(SpriteDrawTest, TheDrawHookQueuesUnderTheSpriteOnlyWhileItHasATexture) {
  Underlay hook;
  engine::Sprite* s = engine::Sprite::createWithTexture(texture(rgba({kRed}), 1, 1));
  s->setScale(16.0f);
  s->setPosition(24.0f, 24.0f);
  s->setDrawHook(&hook);
  scene->addChild(s);
  frame();
  EXPECT_EQ(hook.calls, 1);
  EXPECT_TRUE(near(at(24, 24), kRed)) << str(at(24, 24));  // the sprite above the hook's quad
  EXPECT_TRUE(near(at(40, 40), kGreen)) << str(at(40, 40));
  s->setTexture(nullptr);
  frame();
  EXPECT_EQ(hook.calls, 1);
  s->setDrawHook(nullptr);
}

TEST_F(SpriteDrawTest, AShaderTheDriverRejectsLogsItsMessageAndDrawsNothing) {
  testsupport::LogCapture log;
  engine::GLProgramCache* cache = director->getRenderer()->getProgramCache();
  EXPECT_EQ(cache->addProgram("Broken", engine::GLProgramCache::standardVertexShader(),
                              "void main() { gl_FragColor = undefined_thing; }\n"),
            nullptr);
  bool logged = false;
  for (const std::string& line : log.lines()) {
    // The driver's own message follows the program's name.
    if (line.rfind("GLProgram: \"Broken\" does not build: ", 0) == 0 && line.size() > 40)
      logged = true;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(cache->getDefaultState("Broken"), nullptr);
  EXPECT_NE(cache->getDefaultState(engine::GLProgramCache::kPositionTextureColor), nullptr);
}

}  // namespace
