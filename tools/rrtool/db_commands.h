// Inspection commands on one database: ls, cat, verify.
#pragma once

namespace rrtool {

int RunLs(int argc, char** argv);
int RunCat(int argc, char** argv);
int RunVerify(int argc, char** argv);

}  // namespace rrtool
