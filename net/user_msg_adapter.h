// UserMsgAdapter: how scripts read and write game-server message bodies with format strings,
// one letter per field (all big-endian on the wire):
//
//   C  1 byte unsigned      c  1 byte signed
//   H  2 bytes unsigned     h  2 bytes signed
//   I  4 bytes unsigned     i  4 bytes signed
//   f  4 bytes (see writeFloat / readFloat for the byte form)
//   s  2-byte length n, n bytes of text
//   b  2-byte length n, n bytes, as an engine.Data object (an empty one is written 00 00 00 00)
//
// Reading works on the message being delivered to "OnNetRecv"; writing builds one outgoing
// message at a time in a static 131072-byte buffer (header included) and hands it to the net
// manager as raw bytes:
//
//   _sendBuffer: [0..1] total length  [2..3] message id  [4..] fields in format order
//
// All state is static. Every failure is a log line; no call raises a script error, no read
// leaves the message and no write leaves the buffer. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <lua.h>
}

namespace net {

class UserMsgAdapter {
 public:
  static constexpr int kSendBufferSize = 131072;
  static constexpr int kTextBufferSize = 8192;

  // Makes `body` the message to read, at position 0.
  static void setRecvMsg(const char* body, short id, int length);

  // Script functions, called on the class with a dot (argument 1 is the first parameter).
  static int ReadFMT(lua_State* L);     // (fmt) -> one value per letter
  static int WriteBegin(lua_State* L);  // (id) -> true, or false if id is not a number
  static int WriteFMT(lua_State* L);    // (fmt, v1, ...) -> true, or false on a format error
  static int Send(lua_State* L);        // (n) -> whether the connection accepted the message

  // [-0, +1, m] The `s` reader: pushes the text (the empty string on any error).
  static void readStr(lua_State* L);
  // [-0, +1, m] The `b` reader: pushes an engine.Data or nil.
  static void readData(lua_State* L);
  static void writeItemToBuffer(unsigned short value);
  static void writeItemToBuffer(unsigned int value);
  // [-0, +0, -] The `s` writer for the value at `index`.
  static void writeStrToBuffer(lua_State* L, int index);
  static void writeStrToBuffer(const char* text);

  template <typename T>
  static void readNumber(lua_State* L);
  template <typename T>
  static void writeNumber(lua_State* L, int index);

  // The f field: the value's single-precision pattern byte-reversed, read as a signed 32-bit
  // integer, rounded back to single precision, stored least significant byte first.
  static void encodeFloat(double value, unsigned char out[4]);
  static double decodeFloat(const unsigned char in[4]);

  // Read-only views for tests and tools.
  static const unsigned char* sendBuffer() { return _sendBuffer; }
  static int sendIndex() { return _sendIndex; }
  static int recvIndex() { return _recvIndex; }
  static int recvLength() { return _recvLength; }

 private:
  static const char* _recvBuffer;
  static int _recvLength;
  static int _recvIndex;
  static std::int16_t _recvCmd;
  static unsigned char _sendBuffer[kSendBufferSize];
  static int _sendIndex;
  static std::uint16_t _sendCmd;
  static char _textBuffer[kTextBufferSize];
};

}  // namespace net
