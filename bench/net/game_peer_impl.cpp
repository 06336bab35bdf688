// The benchmarks drive the same game peer the tests use.
#include "tests/support/game_peer.cpp"
