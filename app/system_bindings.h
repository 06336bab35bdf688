// Script registration of the system group: TimerQuest (and, with the update flow, the
// VersionManager class), each under its bare class name in the global table. Declared in
// app/script_groups.h; defined in system_bindings.cpp.
#pragma once

#include "app/script_groups.h"
