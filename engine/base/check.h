// The defensive tier between an assertion and a status return, for states that cannot happen
// but must never crash a player's game (a null the callers never pass, a callback for work that
// was never started):
//
//   RR_CHECK(tag, cond)          when cond is false: log, then return from a void function
//   RR_CHECK_V(tag, cond, value) when cond is false: log, then return value
//
// The line reads "[tag] check failed in <function>: <cond>", tagged like the subsystem's own
// lines ("res", "update", ...). A Debug build (assertions on) traps right after logging, so a
// test or a developer meets the fault where it happens; a release build goes on with the
// returned value. Outside failures (bad files, cut downloads, script errors) are not checks:
// they keep their own error paths.
#pragma once

#include "engine/base/log.h"

#ifdef NDEBUG
#define RR_CHECK_TRAP() ((void)0)
#else
#define RR_CHECK_TRAP() __builtin_trap()
#endif

#define RR_CHECK_V(tag, cond, value)                                      \
  do {                                                                    \
    if (__builtin_expect(!(cond), 0)) {                                   \
      ::engine::log("[%s] check failed in %s: %s", tag, __func__, #cond); \
      RR_CHECK_TRAP();                                                    \
      return value;                                                       \
    }                                                                     \
  } while (0)

#define RR_CHECK(tag, cond) RR_CHECK_V(tag, cond, )
