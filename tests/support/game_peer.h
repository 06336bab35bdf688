// GamePeer: a small game server on 127.0.0.1 for tests, benchmarks and the demo. It speaks the
// game-server framing itself (no dependency on net/):
//
//   server -> client  [flags^mask][len2^mask][len1^mask][len0^mask][id hi][id lo][body]
//                     (len = whole packet with its 6-byte header; flags non-zero = zlib body)
//   client -> server  [len hi][len lo][id hi][id lo][body]   (len includes the 4-byte header)
//
// One client at a time. An I/O thread accepts the client, reads and parses its messages (unless
// reading is paused) and, in echo mode, answers each with a packet of the same id and body.
// Every send from the test thread is written whole before it returns. A silent peer listens
// but lets no connection complete, so connects to it run into their time limit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class GamePeer {
 public:
  struct Message {
    unsigned short id = 0;
    std::string body;
  };

  explicit GamePeer(unsigned char mask);
  ~GamePeer();
  GamePeer(const GamePeer&) = delete;
  GamePeer& operator=(const GamePeer&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port). False when the port cannot be bound.
  bool start(unsigned short port = 0);
  // Listens with a full accept queue: connection attempts get no answer.
  bool startSilent(unsigned short port = 0);
  void stop();
  unsigned short port() const { return port_; }

  void setEcho(bool on) { echo_ = on; }
  // Echoed packets carry zlib bodies / echoes and the welcome go out in pieces of `chunk`
  // bytes (0: whole).
  void setEchoCompressed(bool on) { echo_compressed_ = on; }
  void setEchoChunk(std::size_t chunk) { echo_chunk_ = chunk; }
  // Bytes sent the moment a client is accepted, before anything is read (the argument is the
  // client's number, from 1). Call before start.
  void setWelcome(std::function<std::string(int client)> welcome) { welcome_ = std::move(welcome); }
  // While paused the peer reads nothing, so the client's sends back up.
  void setReadPaused(bool paused) { read_paused_ = paused; }
  // Receive buffer of accepted sockets (set on the listening socket; call before start).
  void setReceiveBuffer(int bytes) { recv_buffer_ = bytes; }

  bool waitForClient(int timeout_ms);
  bool hasClient() const { return client_fd_ >= 0; }
  // Number of clients accepted so far.
  int clientCount() const { return client_count_; }

  // Server-to-client framing. `compressed` deflates the body (zlib, with its header).
  std::string frame(unsigned short id, const std::string& body, bool compressed = false) const;
  // A header with any flags and total length, then `body` as given (for malformed packets).
  std::string rawHeader(unsigned char flags, std::uint32_t total, unsigned short id) const;
  static std::string deflate(const std::string& bytes);

  bool sendRaw(const std::string& bytes);
  bool sendPacket(unsigned short id, const std::string& body, bool compressed = false);
  // Sends `bytes` in pieces of `chunk` bytes with `delay_ms` between them.
  bool sendSplit(const std::string& bytes, std::size_t chunk, int delay_ms);
  // Closes the client's connection (a peer that goes away).
  void closeClient();

  // What the client has sent: parsed messages and the raw byte stream.
  std::vector<Message> messages() const;
  std::string receivedBytes() const;
  bool waitForMessages(std::size_t count, int timeout_ms) const;
  bool waitForBytes(std::size_t count, int timeout_ms) const;
  // True once the client has closed its side (read returned 0 or an error).
  bool clientClosed() const { return client_closed_; }
  bool waitForClientClosed(int timeout_ms) const;

  // Client-to-server framing (what the client library produces), for expectations.
  static std::string clientFrame(unsigned short id, const std::string& body);

 private:
  void run();
  void serveClient(int fd);
  void parseMessages();  // mutex_ held
  bool writeAll(int fd, const char* data, std::size_t length);
  // Writes `bytes` whole, or in echo-chunk pieces with a pause between them.
  void writeChunked(int fd, const std::string& bytes);

  unsigned char mask_;
  unsigned short port_ = 0;
  int listen_fd_ = -1;
  std::vector<int> fillers_;  // connections that keep a silent peer's queue full
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> echo_{false};
  std::atomic<bool> echo_compressed_{false};
  std::atomic<std::size_t> echo_chunk_{0};
  std::atomic<bool> read_paused_{false};
  std::atomic<int> client_fd_{-1};
  std::atomic<int> client_count_{0};
  std::atomic<bool> client_closed_{false};
  int recv_buffer_ = 0;
  std::function<std::string(int)> welcome_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::mutex write_mutex_;
  std::string received_;
  std::size_t parsed_ = 0;
  std::vector<Message> messages_;
};

}  // namespace testsupport
