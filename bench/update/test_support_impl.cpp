// The update benchmarks drive the same nginx and fault proxy the tests use.
#include "tests/support/fault_proxy.cpp"
#include "tests/support/nginx_server.cpp"
#include "tests/support/temp_dir.cpp"
