// publish: lays a patch database out as the update server serves it.
#pragma once

namespace rrtool {

int RunPublish(int argc, char** argv);

}  // namespace rrtool
