// rrtool amr: voice message files for content and QA work, through the library's own
// conversion code.
//
//   rrtool amr encode IN.pcm OUT.amr   raw 8 kHz mono 16-bit PCM to an AMR file
//   rrtool amr decode IN.amr OUT.pcm   AMR file to raw PCM
//   rrtool amr wav    IN.amr OUT.wav   AMR file to a WAV file
#pragma once

namespace rrtool {

// argv[0] is "amr", argv[1] the action. Returns the exit status: 0 done, 1 failed, 2 usage.
int RunAmr(int argc, char** argv);

}  // namespace rrtool
