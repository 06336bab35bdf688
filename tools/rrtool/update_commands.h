// rrtool keygen and rrtool plan: the signing key of the version file, and a preview of what a
// client at a given state would fetch.
#pragma once

namespace rrtool {

int RunKeygen(int argc, char** argv);
int RunPlan(int argc, char** argv);

}  // namespace rrtool
