// rrtool layout: check a GUI layout document, or render it headless to a PNG.
#pragma once

namespace rrtool {

int RunLayout(int argc, char** argv);

}  // namespace rrtool
