// The peer program and the test suites share one implementation of the game peer: it is
// compiled into rr_test_support for the tests and into rr_game_peer from here.
#include "tests/support/game_peer.cpp"
