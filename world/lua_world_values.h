// Script tables the world's bindings share: rectangles {x=, y=, width=, height=} and 3-D points
// {x=, y=, z=}.
#pragma once

extern "C" {
#include <lua.h>
}

#include "engine/math/rect.h"
#include "engine/math/vec3.h"

namespace world {

// [-0, +1, m]
void pushRect(lua_State* L, const engine::Rect& r);
// [-0, +1, m]
void pushVec3(lua_State* L, const engine::Vec3& v);
// [-0, +0, -] The number fields `names` of the table at `index`, in order; false (OUT left
// partly filled) when the value is not a table or a field is not a number.
bool numberFields(lua_State* L, int index, const char* const* names, int count, float* out);

}  // namespace world
