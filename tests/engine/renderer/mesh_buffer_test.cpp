// Mesh vertices in a layout of their own (not the streamed one) drawn by the GLES2 device from
// static and dynamic buffers, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/renderer/custom_command.h"
#include "engine/renderer/gl_device.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/renderer/gl_program_state.h"
#include "engine/scene/node.h"
#include "tests/engine/scene/headless_scene_fixture.h"

namespace {

// A square from (x0, y0) to (x0 + 16, y0 + 16): position, texture coordinates and, with
// `colour`, four colour bytes, so 24 or 20 bytes a vertex.
std::vector<std::uint8_t> square(float x0, float y0, const std::uint8_t* colour) {
  // Corners go by x first, then y, so the index list 0 1 2, 2 1 3 used below covers the square
  // with two triangles that share the diagonal from corner 1 to corner 2.
  std::vector<std::uint8_t> out;
  const float corners[4][2] = {{x0, y0}, {x0 + 16, y0}, {x0, y0 + 16}, {x0 + 16, y0 + 16}};
  for (const auto& c : corners) {
    // Five floats take 20 bytes: position at byte 0, texture coordinates at 12. A colour, if
    // given, follows at 20; these are the offsets the drawMesh calls pass.
    const float f[5] = {c[0], c[1], 0.0f, 0.0f, 0.0f};
    const auto* p = reinterpret_cast<const std::uint8_t*>(f);
    out.insert(out.end(), p, p + sizeof(f));
    if (colour) out.insert(out.end(), colour, colour + 4);
  }
  return out;
}

class MeshBufferTest : public scenetest::HeadlessSceneTest {
 protected:
  struct MeshNode : engine::Node {
    // The command lives in the node because the renderer is given its address, which must stay
    // valid until the frame has been drawn.
    engine::CustomCommand cmd;
    void draw(engine::Renderer* renderer, const engine::Mat4& t, std::uint32_t) override {
      cmd.init(getGlobalZOrder(), t);
      renderer->addCommand(&cmd);
    }
  };
  MeshNode* addMeshNode(std::function<void(const engine::Mat4&, const engine::Mat4&)> f) {
    auto* node = new MeshNode;
    node->autorelease();
    // The callbacks passed in capture test locals by reference, so frame() may run only while
    // those locals exist.
    node->cmd.setFunc(std::move(f));
    scene->addChild(node);
    return node;
  }
  bool isColour(int x, int y, int r, int g, int b) const {
    const std::uint8_t* p = rgbaAt(x, y);
    // Each channel may be off by up to 3, which leaves room for rounding; alpha is not compared.
    return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
  }
};

TEST_F(MeshBufferTest, VerticesWithAndWithoutColourDrawAtTheirStride) {
  engine::Renderer* r = director->getRenderer();
  engine::GLDevice* device = r->getDevice();
  const std::uint8_t green[4] = {0, 255, 0, 255};
  const std::vector<std::uint8_t> coloured = square(8, 8, green);
  const std::vector<std::uint8_t> plain = square(40, 40, nullptr);
  const std::uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  const unsigned cvbo = device->createStaticBuffer(false, coloured.data(), coloured.size());
  const unsigned pvbo = device->createStaticBuffer(false, plain.data(), plain.size());
  const unsigned ibo = device->createStaticBuffer(true, idx, sizeof(idx));
  ASSERT_TRUE(cvbo && pvbo && ibo);
  engine::GLProgramState* state =
      r->getProgramCache()->getDefaultState(engine::GLProgramCache::kPositionColor);
  addMeshNode([&](const engine::Mat4& projection, const engine::Mat4& mv) {
    state->apply(projection, mv);
    device->setBlendFunc(engine::BlendFunc::kDisable);
    // Stride 24, then the byte offsets of position, texture coordinates and colour; -1 in the next
    // draw stands for no colour.
    device->drawMesh(cvbo, ibo, 6, {24, 0, 12, 20});
    // Without colour the colour attribute (left enabled by batches) must not be read.
    device->drawMesh(pvbo, ibo, 6, {20, 0, 12, -1});
  });
  frame();
  // The squares cover 8 to 24 and 40 to 56 on both axes, so 16 and 48 are their centres and 32
  // lies in the gap. The square without colour is expected white.
  EXPECT_TRUE(isColour(16, 16, 0, 255, 0));
  EXPECT_TRUE(isColour(48, 48, 255, 255, 255));
  EXPECT_TRUE(isColour(32, 32, 0, 0, 0));
  EXPECT_EQ(device->takeError(), 0u);
  for (unsigned b : {cvbo, pvbo, ibo}) device->deleteStaticBuffer(b);
}

TEST_F(MeshBufferTest, ADynamicBufferDrawsWhatWasLastWrittenIntoIt) {
  engine::Renderer* r = director->getRenderer();
  engine::GLDevice* device = r->getDevice();
  const std::uint8_t red[4] = {255, 0, 0, 255};
  const std::vector<std::uint8_t> first = square(8, 8, red);
  const std::vector<std::uint8_t> moved = square(40, 8, red);
  const std::uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  const unsigned vbo = device->createDynamicBuffer(first.data(), first.size());
  const unsigned ibo = device->createStaticBuffer(true, idx, sizeof(idx));
  ASSERT_TRUE(vbo && ibo);
  // Null for the first frame, which therefore draws the data given at creation; the callback sees
  // the later change because it holds the pointer by reference.
  const std::vector<std::uint8_t>* upload = nullptr;
  engine::GLProgramState* state =
      r->getProgramCache()->getDefaultState(engine::GLProgramCache::kPositionColor);
  addMeshNode([&](const engine::Mat4& projection, const engine::Mat4& mv) {
    if (upload) device->updateBuffer(vbo, upload->data(), upload->size());
    state->apply(projection, mv);
    device->drawMesh(vbo, ibo, 6, {24, 0, 12, 20});
  });
  frame();
  EXPECT_TRUE(isColour(16, 16, 255, 0, 0));
  EXPECT_TRUE(isColour(48, 16, 0, 0, 0));
  upload = &moved;
  frame();
  // The old place must be black again: the second frame shows only the moved square, at x 40 to
  // 56.
  EXPECT_TRUE(isColour(16, 16, 0, 0, 0));
  EXPECT_TRUE(isColour(48, 16, 255, 0, 0));
  EXPECT_EQ(device->takeError(), 0u);
  // Dynamic buffers are released through the same call as static ones.
  device->deleteStaticBuffer(vbo);
  device->deleteStaticBuffer(ibo);
}

}  // namespace
