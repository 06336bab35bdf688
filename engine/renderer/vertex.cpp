/*
 * Gives the shared blend presets their GL source and destination factors; the header holds them as
 * plain unsigned ints.
 */
#include "engine/renderer/vertex.h"

#include <GLES2/gl2.h>

namespace engine {

const BlendFunc BlendFunc::kDisable{GL_ONE, GL_ZERO};
const BlendFunc BlendFunc::kAlphaPremultiplied{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
const BlendFunc BlendFunc::kAlphaNonPremultiplied{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
const BlendFunc BlendFunc::kAdditive{GL_SRC_ALPHA, GL_ONE};

}  // namespace engine
