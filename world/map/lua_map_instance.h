// Script bindings of the map, in the engine namespace: engine.MapInstance (base engine.Ref).
// Points are {x=, y=} tables, rectangles {x=, y=, width=, height=}; findWay gives the flat
// table x1, y1, x2, y2, ... from the start towards the target; getZoneData gives columns,
// rows and the zone values column by column. The hand-written forms take script functions:
// asyncLoadTerrainFile(path, finish, progress) with progress(done, total, fraction), and
// setObjectAOICallback(enter, leave, zoneEnter, zoneLeave), each function called with the
// two ids of the object (nil: not told).
#pragma once

extern "C" {
#include <lua.h>
}

int register_all_world_map(lua_State* L);
