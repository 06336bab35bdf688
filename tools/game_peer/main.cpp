// rr_game_peer: a small game server on 127.0.0.1 for the demo and for trying the client by
// hand. It frames packets the way the game server does (masked 6-byte headers, optional zlib
// bodies) and parses the client's 4-byte-header messages.
//
//   rr_game_peer --port N [--echo] [--greet] [--burst N] [--compress] [--split K]
//                [--close-mid] [--mask M] [--port-file PATH] [--once]
//
// Prints "rr_game_peer listening on 127.0.0.1:<port>" once it listens (port 0 picks a free
// one). Runs until SIGINT or SIGTERM, or until the first client leaves with --once.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "net/packet_cutter.h"
#include "tests/support/game_peer.h"

namespace {

// Set by the signal handler and polled by the loops in main() and serve(), so a stop takes effect
// at their next look and not at once.
std::atomic<bool> g_stop{false};

// Does nothing but set the flag, as very little is allowed inside a signal handler; printing and
// closing happen back in main().
void onSignal(int) { g_stop = true; }

// The defaults double as "not given": port -1 makes parse() fail, mask -1 picks the built-in mask
// since 0 is a valid one, and split 0 sends bytes whole.
struct Options {
  int port = -1;
  bool echo = false;
  bool greet = false;
  int burst = 0;
  bool compress = false;
  std::size_t split = 0;
  bool close_mid = false;
  int mask = -1;
  std::string port_file;
  bool once = false;
};

void usage() {
  std::fprintf(stderr,
               "usage: rr_game_peer --port N [--echo] [--greet] [--burst N] [--compress]\n"
               "                    [--split K] [--close-mid] [--mask M] [--port-file PATH]\n"
               "                    [--once]\n"
               "  --echo       answer every client message with a packet of the same id and body\n"
               "  --greet      send packet 1 {s \"welcome\", I client number} on connect\n"
               "  --burst N    send N packets (ids 1000..) at once on connect\n"
               "  --compress   send bodies as zlib streams (flags byte set)\n"
               "  --split K    send everything in pieces of K bytes\n"
               "  --close-mid  after the scripted sends, send half a packet and close\n"
               "  --mask M     header mask byte (default: the build setting or\n"
               "               GAME_NET_HEADER_MASK)\n");
}

// Base 0 also takes hexadecimal and octal, so 0x10 is 16 and 010 is 8. Empty text and trailing
// characters as in "80x" are refused. A number too big for long comes back as the largest long,
// which is above the limits used here. On failure *out is left alone.
bool parseInt(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// An option whose value is missing or out of range matches none of the branches and ends in the
// last else, so "--port 70000" fails just like an unknown option. A repeated option overrides the
// earlier one.
bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    long v = 0;
    if (a == "--port" && has_value && parseInt(argv[i + 1], 0, 65535, &v)) {
      o->port = static_cast<int>(v);
      ++i;
    } else if (a == "--echo") {
      o->echo = true;
    } else if (a == "--greet") {
      o->greet = true;
    } else if (a == "--burst" && has_value && parseInt(argv[i + 1], 0, 100000, &v)) {
      o->burst = static_cast<int>(v);
      ++i;
    } else if (a == "--compress") {
      o->compress = true;
    } else if (a == "--split" && has_value && parseInt(argv[i + 1], 1, 65536, &v)) {
      o->split = static_cast<std::size_t>(v);
      ++i;
    } else if (a == "--close-mid") {
      o->close_mid = true;
    } else if (a == "--mask" && has_value && parseInt(argv[i + 1], 0, 255, &v)) {
      o->mask = static_cast<int>(v);
      ++i;
    } else if (a == "--port-file" && has_value) {
      o->port_file = argv[++i];
    } else if (a == "--once") {
      o->once = true;
    } else {
      return false;
    }
  }
  return o->port >= 0;
}

// Built from a list of two characters and not from a C string, so zero bytes are kept: 7 becomes
// 00 07.
std::string be16(unsigned v) {
  return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// The half packet of --close-mid goes through here. Echoes get their piece size from
// setEchoChunk() in main(), and the welcome bytes are handed over through setWelcome().
bool send(testsupport::GamePeer& peer, const Options& o, const std::string& bytes) {
  return o.split > 0 ? peer.sendSplit(bytes, o.split, 1) : peer.sendRaw(bytes);
}

// What a client gets the moment it is accepted: the greeting and the burst.
std::string welcome(const testsupport::GamePeer& peer, const Options& o, int client) {
  std::string out;
  if (o.greet) {
    const std::string text = "welcome";
    // Strings carry a two-byte length in front, so the body is 2 + 7 + 4 = 13 bytes: 00 07, the
    // text, then the client number.
    out += peer.frame(1, be16(static_cast<unsigned>(text.size())) + text +
                             be32(static_cast<unsigned>(client)),
                      o.compress);
  }
  for (int i = 0; i < o.burst; ++i) {
    const std::string text = "burst " + std::to_string(i);
    out += peer.frame(static_cast<unsigned short>(1000 + i),
                      be16(static_cast<unsigned>(text.size())) + text, o.compress);
  }
  return out;
}

// Stays with one client until it leaves or a stop is asked for. The peer's own thread does the
// reading and echoing, so this loop only polls.
void serve(testsupport::GamePeer& peer, const Options& o) {
  const int client = peer.clientCount();
  std::printf("client %d connected\n", client);
  std::fflush(stdout);
  if (o.close_mid) {
    // Without --compress the packet is a 6-byte header and 64 bytes of body, 70 in all. The 35
    // sent hold the full header and 29 body bytes, so the client knows the length and waits for a
    // rest that never comes.
    const std::string half = peer.frame(2, std::string(64, 'h'), o.compress);
    send(peer, o, half.substr(0, half.size() / 2));
    // The pause gives the half packet time to arrive before the connection ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer.closeClient();
    return;
  }
  while (!g_stop && peer.hasClient() && !peer.clientClosed())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("client %d left after %zu messages\n", client, peer.messages().size());
  std::fflush(stdout);
  peer.closeClient();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    usage();
    return 2;
  }
  // Tested with >= 0 because --mask 0 is a real choice.
  const unsigned char mask =
      o.mask >= 0 ? static_cast<unsigned char>(o.mask) : net::PacketCutter::headerMask();
  testsupport::GamePeer peer(mask);
  // All settings are made before start(), since a client can connect as soon as the port listens.
  peer.setEcho(o.echo);
  peer.setEchoCompressed(o.compress);
  peer.setEchoChunk(o.split);
  // The lambda holds references to peer and o, both locals of main() that are still there when the
  // peer is stopped at the end.
  if (o.greet || o.burst > 0) {
    // Sent by the peer's I/O thread on accept, so it is the first thing a client reads.
    peer.setWelcome([&peer, &o](int client) { return welcome(peer, o, client); });
  }
  if (!peer.start(static_cast<unsigned short>(o.port))) {
    std::fprintf(stderr, "rr_game_peer: cannot listen on 127.0.0.1:%d: %s\n", o.port,
                 std::strerror(errno));
    return 1;
  }
  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);
  // Written after start(), when port() knows the port picked for --port 0, and closed before the
  // listening line is printed, so a script that waits for that line can read the file.
  if (!o.port_file.empty()) {
    FILE* f = std::fopen(o.port_file.c_str(), "w");
    if (f == nullptr) {
      std::fprintf(stderr, "rr_game_peer: cannot write %s\n", o.port_file.c_str());
      return 1;
    }
    std::fprintf(f, "%u\n", peer.port());
    std::fclose(f);
  }
  std::printf("rr_game_peer listening on 127.0.0.1:%u\n", peer.port());
  // Output to a pipe is buffered, so without the flush a script waiting for this line might not
  // see it.
  std::fflush(stdout);
  while (!g_stop) {
    // A wait that brings no client returns false, and g_stop is looked at again before the next
    // one.
    if (!peer.waitForClient(100)) continue;
    serve(peer, o);
    // Checked after serve(), so --once ends the program when the first client is done with,
    // including after a --close-mid.
    if (o.once) break;
  }
  peer.stop();
  return 0;
}
