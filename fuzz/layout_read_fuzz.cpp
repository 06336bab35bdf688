// libFuzzer target for the layout reader: the document is parsed in place and its windows,
// properties and styles are built into controls (factories, property text forms, rich label
// markup) on a headless view.
//
// Build as net_packet_fuzz.cpp says, then:
//   build-fuzz/bin/layout_read_fuzz -max_len=8192 -max_total_time=120 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/autorelease_pool.h"
#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "gui/layout/control_layout_auxiliary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    engine::GLView* view = engine::GLView::createWithRect("fuzz", engine::Rect(0, 0, 64, 64));
    if (view) engine::Director::getInstance()->setOpenGLView(view);
    return view != nullptr;
  }();
  if (!ready) return 0;
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  gui::ControlLayoutAuxiliary* layout = gui::ControlLayoutAuxiliary::create();
  layout->createLayoutAuxiliaryByData(text.data(), static_cast<int>(size));
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
  return 0;
}
