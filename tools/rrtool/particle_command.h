// rrtool particle: particle scripts, read and written with the library's own reader and writer.
//
//   rrtool particle check SCRIPT.xml       the system, its techniques, renderers, emitters and
//                                          affectors with every keyword's value; unknown
//                                          keywords and types with their element
//   rrtool particle resave IN.xml OUT.xml  read IN and write it out as the game's writer does
#pragma once

namespace rrtool {

// argv[0] is "particle", argv[1] the action. Returns the exit status: 0 done, 1 failed, 2 usage.
int RunParticle(int argc, char** argv);

}  // namespace rrtool
