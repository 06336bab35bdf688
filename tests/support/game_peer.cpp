/*
 * Runs a loopback server on one background thread that accepts a client, parses its stream into
 * messages and can echo them, while the test thread sends, waits and inspects. Received data is
 * shared under mutex_ and announced through changed_; writes and the release of the client
 * descriptor take turns under write_mutex_. client_fd_ is the hand-over point: once it no longer
 * holds the descriptor being served, the I/O thread leaves that client and closes it. The welcome
 * function and the receive buffer size are plain fields, so they must be set before start().
 */
#include "tests/support/game_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace testsupport {

namespace {

// Gives back the listening descriptor, or -1 with nothing left open; *bound is written on success
// only.
int listenOn(unsigned short port, int backlog, int recv_buffer, unsigned short* bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Accepted sockets inherit this size, and TCP settles its window scale during the handshake, so
  // it has to be set before listen().
  if (recv_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recv_buffer, sizeof(recv_buffer));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  // With port 0 the kernel chooses the port in bind(), so the address is read back to learn it.
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
}

template <class Pred>
bool waitUntil(std::mutex& m, std::condition_variable& cv, int timeout_ms, Pred pred) {
  // The predicate runs with m held, so it may read the guarded fields. It is tested before the
  // first wait, so a condition that already holds returns at once.
  std::unique_lock<std::mutex> lock(m);
  return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
}

}  // namespace

// Writing to a socket whose other end is gone would otherwise raise SIGPIPE and end the process.
// The setting is process-wide.
GamePeer::GamePeer(unsigned char mask) : mask_(mask) { signal(SIGPIPE, SIG_IGN); }

GamePeer::~GamePeer() { stop(); }

bool GamePeer::start(unsigned short port) {
  // The old thread must be joined before stopping_ is cleared, or its loop would carry on beside
  // the new one.
  stop();
  stopping_ = false;
  listen_fd_ = listenOn(port, 4, recv_buffer_, &port_);
  if (listen_fd_ < 0) return false;
  thread_ = std::thread(&GamePeer::run, this);
  return true;
}

bool GamePeer::startSilent(unsigned short port) {
  stop();
  // No thread is started here, so nothing ever accepts from this queue.
  listen_fd_ = listenOn(port, 0, 0, &port_);
  if (listen_fd_ < 0) return false;
  // A backlog of 0 holds one connection; with the queue full the kernel drops further SYNs.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Non-blocking sockets are needed because a connect the kernel leaves unanswered would hang
  // here. The results are ignored, as a pending connect is expected.
  for (int i = 0; i < 2; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    fillers_.push_back(fd);
  }
  // Gives the handshake time to finish, so the queue is full before the caller connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return true;
}

void GamePeer::stop() {
  // The order matters: the flag ends the loops, the join waits for them, and only then can the
  // listening descriptor go without the thread still polling it.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : fillers_) ::close(fd);
  fillers_.clear();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

void GamePeer::run() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The short poll limits how long stop() waits for an idle thread.
    if (::poll(&p, 1, 10) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    int one = 1;
    // Without this, Nagle's algorithm could merge the small pieces that writeChunked sends apart.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    {
      // The previous client's data is cleared under the same lock that publishes the new
      // descriptor, so a test woken by waitForClient cannot read stale messages.
      std::lock_guard<std::mutex> lock(mutex_);
      received_.clear();
      parsed_ = 0;
      messages_.clear();
      client_closed_ = false;
      client_fd_ = fd;
      ++client_count_;
    }
    // writeChunked gives up unless client_fd_ equals fd, so this has to follow the block above.
    // The welcome function runs on the I/O thread.
    if (welcome_) writeChunked(fd, welcome_(client_count_));
    changed_.notify_all();
    serveClient(fd);
  }
}

void GamePeer::serveClient(int fd) {
  char buf[65536];
  while (!stopping_ && client_fd_ == fd) {
    if (read_paused_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero is an orderly close and a negative result a broken connection; both count as the
      // client being gone.
      client_closed_ = true;
      changed_.notify_all();
      break;
    }
    std::vector<Message> fresh;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buf, static_cast<std::size_t>(n));
      // One read may complete several messages or none. The new ones are copied out so that
      // echoing happens without mutex_, and a slow client does not block messages().
      const std::size_t before = messages_.size();
      parseMessages();
      fresh.assign(messages_.begin() + static_cast<long>(before), messages_.end());
    }
    changed_.notify_all();
    if (echo_) {
      for (const auto& m : fresh) writeChunked(fd, frame(m.id, m.body, echo_compressed_));
    }
  }
  // Stay until closeClient() or stop(), so the test decides when the descriptor goes.
  while (!stopping_ && client_fd_ == fd) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Holding the write lock over the close keeps sendRaw from writing to a descriptor number that
  // is already closed or reused. The exchange changes nothing if closeClient() has already stored
  // -1.
  std::lock_guard<std::mutex> lock(write_mutex_);
  int expected = fd;
  client_fd_.compare_exchange_strong(expected, -1);
  ::close(fd);
}

// Takes complete messages from parsed_ onwards and leaves a partial one for the next read. The
// bytes 00 07 00 05 'a' 'b' 'c' give total 7, id 5 and body "abc", and parsed_ moves on by 7; with
// only five of them received, nothing is taken.
void GamePeer::parseMessages() {
  while (received_.size() - parsed_ >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(received_.data() + parsed_);
    const std::size_t total = (static_cast<std::size_t>(b[0]) << 8) | b[1];
    if (total < 4) {
      parsed_ = received_.size();  // not a frame: stop parsing this stream
      return;
    }
    if (received_.size() - parsed_ < total) return;
    Message m;
    m.id = static_cast<unsigned short>((b[2] << 8) | b[3]);
    m.body.assign(received_, parsed_ + 4, total - 4);
    messages_.push_back(std::move(m));
    parsed_ += total;
  }
}

// Locks per piece, so other sends can go out in between, and checks client_fd_ each time so that
// closeClient() ends the rest. Ten bytes with a chunk of 4 go out as 4, 4 and 2.
void GamePeer::writeChunked(int fd, const std::string& bytes) {
  const std::size_t chunk = echo_chunk_ > 0 ? echo_chunk_.load() : bytes.size();
  for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
    {
      std::lock_guard<std::mutex> lock(write_mutex_);
      if (client_fd_ != fd) return;
      writeAll(fd, bytes.data() + pos, std::min(chunk, bytes.size() - pos));
    }
    if (chunk < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Callers hold write_mutex_. send() may take only part of the data, so the loop continues from
// what was accepted.
bool GamePeer::writeAll(int fd, const char* data, std::size_t length) {
  std::size_t sent = 0;
  while (sent < length) {
    const ssize_t n = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    } else {
      return false;
    }
  }
  return true;
}

bool GamePeer::waitForClient(int timeout_ms) {
  return waitUntil(mutex_, changed_, timeout_ms, [this] { return client_fd_ >= 0; });
}

std::string GamePeer::deflate(const std::string& bytes) {
  // compressBound gives the worst-case size; compress2 then replaces it with the real length, to
  // which the string is cut.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return std::string();
  }
  out.resize(size);
  return out;
}

// Only the low 24 bits of total are sent, and the id is not masked. With mask 0xFF, flags 1, total
// 300 and id 0x0102 the header is FE FF FE D3 01 02.
std::string GamePeer::rawHeader(unsigned char flags, std::uint32_t total, unsigned short id) const {
  std::string h(6, '\0');
  h[0] = static_cast<char>(flags ^ mask_);
  h[1] = static_cast<char>(((total >> 16) & 0xFF) ^ mask_);
  h[2] = static_cast<char>(((total >> 8) & 0xFF) ^ mask_);
  h[3] = static_cast<char>((total & 0xFF) ^ mask_);
  h[4] = static_cast<char>(id >> 8);
  h[5] = static_cast<char>(id & 0xFF);
  return h;
}

std::string GamePeer::frame(unsigned short id, const std::string& body, bool compressed) const {
  const std::string payload = compressed ? deflate(body) : body;
  // The length counts the payload as sent, so for a compressed body it is the deflated size plus
  // 6.
  return rawHeader(compressed ? 1 : 0, static_cast<std::uint32_t>(payload.size() + 6), id) +
         payload;
}

// The length field has 16 bits, so the body may hold at most 65531 bytes. A body of "abc" gives a
// length of 7.
std::string GamePeer::clientFrame(unsigned short id, const std::string& body) {
  const std::size_t total = body.size() + 4;
  std::string h(4, '\0');
  h[0] = static_cast<char>((total >> 8) & 0xFF);
  h[1] = static_cast<char>(total & 0xFF);
  h[2] = static_cast<char>(id >> 8);
  h[3] = static_cast<char>(id & 0xFF);
  return h + body;
}

// One lock covers the whole write, so an echo from the I/O thread cannot land inside a packet.
bool GamePeer::sendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  const int fd = client_fd_;
  if (fd < 0) return false;
  return writeAll(fd, bytes.data(), bytes.size());
}

bool GamePeer::sendPacket(unsigned short id, const std::string& body, bool compressed) {
  return sendRaw(frame(id, body, compressed));
}

// chunk must be above zero, since it advances the loop. Each piece locks separately, so with echo
// on an answer may fall between two pieces.
bool GamePeer::sendSplit(const std::string& bytes, std::size_t chunk, int delay_ms) {
  for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
    if (!sendRaw(bytes.substr(pos, chunk))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  }
  return true;
}

// The I/O thread closes the descriptor once it sees the client gone; shutting it down here
// already sends the close to the client.
void GamePeer::closeClient() {
  // Waits for a write in progress to end. A second call finds -1 and does nothing.
  std::lock_guard<std::mutex> lock(write_mutex_);
  const int fd = client_fd_.exchange(-1);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::vector<GamePeer::Message> GamePeer::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::string GamePeer::receivedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool GamePeer::waitForMessages(std::size_t count, int timeout_ms) const {
  return waitUntil(mutex_, changed_, timeout_ms, [&] { return messages_.size() >= count; });
}

// Counts the raw stream of the current client, unfinished messages included.
bool GamePeer::waitForBytes(std::size_t count, int timeout_ms) const {
  return waitUntil(mutex_, changed_, timeout_ms, [&] { return received_.size() >= count; });
}

bool GamePeer::waitForClientClosed(int timeout_ms) const {
  return waitUntil(mutex_, changed_, timeout_ms, [&] { return client_closed_.load(); });
}

}  // namespace testsupport
