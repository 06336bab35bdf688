/*
 * Turns script values into message fields and back, driven by a format string. On the way in,
 * setRecvMsg points the read state at a body and ReadFMT steps through it, each reader checking
 * the bytes left before it moves _recvIndex. On the way out the order is WriteBegin, any number of
 * WriteFMT calls, then Send, which fills in the length and passes the bytes to the net manager.
 * The write state is shared by all callers, so one message must be finished before the next is
 * begun.
 */
#include "net/user_msg_adapter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "engine/base/data.h"
#include "engine/base/log.h"
#include "engine/base/repeat_log.h"
#include "engine/script/lua_binding.h"
#include "net/net_manager.h"

namespace net {

const char* UserMsgAdapter::_recvBuffer = nullptr;
int UserMsgAdapter::_recvLength = 0;
int UserMsgAdapter::_recvIndex = 0;
std::int16_t UserMsgAdapter::_recvCmd = 0;
unsigned char UserMsgAdapter::_sendBuffer[UserMsgAdapter::kSendBufferSize] = {};
// Past the header from the start, so fields written before any WriteBegin cannot land on it.
int UserMsgAdapter::_sendIndex = 4;
std::uint16_t UserMsgAdapter::_sendCmd = 0;
char UserMsgAdapter::_textBuffer[UserMsgAdapter::kTextBufferSize] = {};

namespace {

// Number conversions of the write side. Unsigned: toward zero, negatives (and NaN) 0, values
// above the range 4294967295. Signed: toward zero, saturating at the int32 limits.
std::uint32_t toUnsigned(double v) {
  // Written as a negated test so that NaN, which fails every ordered comparison, also ends here.
  // Casting a double outside the target range is undefined, so both ends are cut off before the
  // cast.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

std::int32_t toSigned(double v) {
  // NaN would fail both comparisons below and reach the cast, so it is taken out first.
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Bytes a number field of type T takes on the wire: its own size (floats travel as 4 bytes).
template <typename T>
constexpr int fieldSize() {
  static_assert(sizeof(T) <= 4, "wire numbers have at most 32 bits");
  return static_cast<int>(sizeof(T));
}

std::uint32_t readBE(const unsigned char* p, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
  return v;
}

// Stricter than lua_isstring, which also accepts numbers: a number given as a format is refused.
bool isString(lua_State* L, int index) {
  const int t = lua_type(L, index);
  return t == LUA_TSTRING;
}

}  // namespace

void UserMsgAdapter::setRecvMsg(const char* body, short id, int length) {
  _recvBuffer = body;
  _recvCmd = id;
  // A null body or a negative length becomes an empty message, so the readers' length checks fail
  // before the pointer is used.
  _recvLength = body != nullptr && length > 0 ? length : 0;
  _recvIndex = 0;
}

void UserMsgAdapter::encodeFloat(double value, unsigned char out[4]) {
  // A double beyond the float range has no defined conversion; it becomes the infinity of
  // its sign, as the float unit gives.
  const float f = std::isnan(value) || std::fabs(value) <= std::numeric_limits<float>::max()
                      ? static_cast<float>(value)
                      : std::copysign(std::numeric_limits<float>::infinity(),
                                      static_cast<float>(value > 0 ? 1 : -1));
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  // For 1.0 the pattern 3F800000 reversed is 0000803F, the integer 32831. As a float that has the
  // pattern 47003F00, stored as 00 3F 00 47.
  const std::uint32_t reversed = __builtin_bswap32(bits);
  const float g = static_cast<float>(static_cast<std::int32_t>(reversed));
  std::uint32_t gbits;
  std::memcpy(&gbits, &g, 4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(gbits >> (8 * i));
}

// The four bytes are a big-endian signed integer, and that integer is the value: 00 00 00 05 gives
// 5. Going through float rounds it to 24 significant bits, so 16777217 becomes 16777216.
double UserMsgAdapter::decodeFloat(const unsigned char in[4]) {
  const auto v = static_cast<std::int32_t>(readBE(in, 4));
  return static_cast<double>(static_cast<float>(v));
}

// Pushes exactly one value on every path, which ReadFMT's count depends on. When too few bytes are
// left the index stays put, so a smaller field can still be read: with one byte left, H gives nil
// and a following C takes that byte.
template <typename T>
void UserMsgAdapter::readNumber(lua_State* L) {
  constexpr int size = fieldSize<T>();
  if (_recvLength - _recvIndex < size) {
    engine::log(
        "corefx:ERROR: UserMsgAdapter::readNumber length error:msg_type[%d] msg_len[%d] "
        "msg_index[%d]",
        _recvCmd, _recvLength, _recvIndex);
    lua_pushnil(L);
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(_recvBuffer) + _recvIndex;
  double value;
  if constexpr (std::is_same<T, float>::value) {
    value = decodeFloat(p);
  } else {
    // The cast to T supplies the sign: FF is 255 as uint8_t and -1 as int8_t.
    value = static_cast<double>(static_cast<T>(readBE(p, size)));
  }
  _recvIndex += size;
  lua_pushnumber(L, value);
}

void UserMsgAdapter::readStr(lua_State* L) {
  if (_recvLength - _recvIndex < 2) {
    engine::log("LL_ERROR: UserMsgAdapter::ReadStr no enough string length!");
    lua_pushstring(L, "");
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(_recvBuffer);
  const int n = static_cast<int>(readBE(p + _recvIndex, 2));
  _recvIndex += 2;
  // The length bytes are already consumed, so after this error the next field is read from where
  // the text begins. The longest text accepted is 8191 bytes.
  if (n > _recvLength - _recvIndex || n >= kTextBufferSize) {
    engine::log(
        "LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[%d] msg_len[%d] "
        "msg_index[%d] str_len[%d]",
        _recvCmd, _recvLength, _recvIndex, n);
    lua_pushstring(L, "");
    return;
  }
  if (n == 0) {
    lua_pushstring(L, "");
    return;
  }
  // A zero byte inside ends the text.
  const char* text = reinterpret_cast<const char*>(p + _recvIndex);
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(n));
  const std::size_t len = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                               : static_cast<std::size_t>(n);
  // Moves past all n bytes even when a zero cut the text short, so the next field starts in the
  // right place: 00 05 61 62 00 63 64 pushes "ab" and uses up all 7 bytes.
  _recvIndex += n;
  lua_pushlstring(L, text, len);
}

void UserMsgAdapter::readData(lua_State* L) {
  if (_recvLength - _recvIndex < 2) {
    engine::log("LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!");
    lua_pushnil(L);
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(_recvBuffer);
  const int n = static_cast<int>(readBE(p + _recvIndex, 2));
  _recvIndex += 2;
  if (n > _recvLength - _recvIndex) {
    engine::log(
        "LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[%d] msg_len[%d] "
        "msg_index[%d] str_len[%d]",
        _recvCmd, _recvLength, _recvIndex, n);
    lua_pushnil(L);
    return;
  }
  if (n <= 3) {
    lua_pushnil(L);  // too short to be a picture; its bytes stay unread
    return;
  }
  engine::Data data(p + _recvIndex, static_cast<std::size_t>(n));
  _recvIndex += n;
  engine::data_to_luaval(L, std::move(data));
}

int UserMsgAdapter::ReadFMT(lua_State* L) {
  if (!isString(L, 1)) {
    engine::log(
        "LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[%d] msg_len[%d] "
        "msg_index[%d]",
        _recvCmd, _recvLength, _recvIndex);
    return 0;
  }
  std::size_t letters = 0;
  // fmt stays valid because argument 1 is left on the stack while values are pushed above it. "Hs"
  // on 00 07 00 02 6F 6B returns 7 and "ok".
  const char* fmt = lua_tolstring(L, 1, &letters);
  // One value per letter; a format longer than the stack can grow is a format error.
  if (letters > 7900 || !lua_checkstack(L, static_cast<int>(letters) + 1)) {
    engine::log("LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = %s", fmt);
    return 0;
  }
  int pushed = 0;
  for (const char* c = fmt; *c != '\0'; ++c) {
    switch (*c) {
      case 'C': readNumber<std::uint8_t>(L); break;
      case 'c': readNumber<std::int8_t>(L); break;
      case 'H': readNumber<std::uint16_t>(L); break;
      case 'h': readNumber<std::int16_t>(L); break;
      case 'I': readNumber<std::uint32_t>(L); break;
      case 'i': readNumber<std::int32_t>(L); break;
      case 'f': readNumber<float>(L); break;
      case 's': readStr(L); break;
      case 'b': readData(L); break;
      default:
        engine::log("LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = %s", fmt);
        // Values read before the unknown letter are still returned, so the script gets fewer
        // results than letters.
        return pushed;
    }
    ++pushed;
  }
  return pushed;
}

// Starting a message is a rewind to index 4, so the fields of an unsent one are overwritten. If
// the id is refused, the earlier message stays as it was.
int UserMsgAdapter::WriteBegin(lua_State* L) {
  if (!lua_isnumber(L, 1)) {
    engine::log("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number");
    lua_pushboolean(L, 0);
    return 1;
  }
  // Keeps the low 16 bits: 65537 becomes 1, and a negative id becomes 0.
  _sendCmd = static_cast<std::uint16_t>(toUnsigned(lua_tonumber(L, 1)) & 0xFFFF);
  _sendBuffer[2] = static_cast<unsigned char>(_sendCmd >> 8);
  _sendBuffer[3] = static_cast<unsigned char>(_sendCmd & 0xFF);
  _sendIndex = 4;
  lua_pushboolean(L, 1);
  return 1;
}

// Neither overload checks for space; the callers do so first.
void UserMsgAdapter::writeItemToBuffer(unsigned short value) {
  _sendBuffer[_sendIndex] = static_cast<unsigned char>(value >> 8);
  _sendBuffer[_sendIndex + 1] = static_cast<unsigned char>(value & 0xFF);
  _sendIndex += 2;
}

void UserMsgAdapter::writeItemToBuffer(unsigned int value) {
  for (int i = 0; i < 4; ++i)
    _sendBuffer[_sendIndex + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  _sendIndex += 4;
}

template <typename T>
void UserMsgAdapter::writeNumber(lua_State* L, int index) {
  constexpr int size = fieldSize<T>();
  if (_sendIndex > kSendBufferSize - size) {
    engine::log("LL_ERROR: UserMsgAdapter::writeNumber length error:msg_type[%d] msg_index[%d]",
                _sendCmd, _sendIndex);
    return;
  }
  if (!lua_isnumber(L, index)) {
    engine::log(
        "LL_ERROR: UserMsgAdapter::writeNumber param type error, is not number:msg_type[%d] "
        "msg_index[%d]",
        _sendCmd, _sendIndex);
    return;
  }
  const double v = lua_tonumber(L, index);
  if constexpr (std::is_same<T, float>::value) {
    encodeFloat(v, _sendBuffer + _sendIndex);
    _sendIndex += 4;
  } else {
    // The limits applied are those of 32 bits, and narrower fields then keep the low bits: 300 as
    // C is written as 2C (44), -1 as c as FF, and -1 as C as 00 because toUnsigned stops at 0.
    const std::uint32_t bits = std::is_signed<T>::value ? static_cast<std::uint32_t>(toSigned(v))
                                                        : toUnsigned(v);
    if (size == 1) {
      _sendBuffer[_sendIndex++] = static_cast<unsigned char>(bits & 0xFF);
    } else if (size == 2) {
      writeItemToBuffer(static_cast<unsigned short>(bits & 0xFFFF));
    } else {
      writeItemToBuffer(static_cast<unsigned int>(bits));
    }
  }
}

void UserMsgAdapter::writeStrToBuffer(const char* text) {
  const std::size_t len = std::strlen(text);
  // Leaves room for the two length bytes: index plus len is at most 131070, and 2 more end exactly
  // at 131072.
  if (static_cast<std::size_t>(_sendIndex) + len < static_cast<std::size_t>(kSendBufferSize - 1)) {
    // A text over 65535 bytes gets a shortened length here, but it also takes the index past
    // 0xFFFF, and Send refuses such a message.
    writeItemToBuffer(static_cast<unsigned short>(len & 0xFFFF));
    std::memcpy(_sendBuffer + _sendIndex, text, len);
    _sendIndex += static_cast<int>(len);
  } else {
    engine::log(
        "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] msg_index[%d] "
        "str_len[%d]",
        _sendCmd, _sendIndex, static_cast<int>(len));
  }
}

void UserMsgAdapter::writeStrToBuffer(lua_State* L, int index) {
  const char* text = lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
  if (text == nullptr) {
    engine::log("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[%d] nil ", _sendCmd);
    return;
  }
  writeStrToBuffer(text);
}

// Takes one argument per letter, starting at 2; surplus arguments are ignored. Fields written
// before a refusal stay in the buffer with the index after them, and only WriteBegin clears them
// away. Errors found by the number and string writers are logged there and do not change the
// result.
int UserMsgAdapter::WriteFMT(lua_State* L) {
  if (!isString(L, 1)) {
    engine::log("LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[%d] msg_index[%d]",
                _sendCmd, _sendIndex);
    lua_pushboolean(L, 0);
    return 1;
  }
  const char* fmt = lua_tostring(L, 1);
  const int top = lua_gettop(L);
  // A letter it does not know, or a value that letter cannot take: the message is refused.
  const auto refuse = [L, fmt]() {
    engine::log(
        "LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error:msg_type[%d] "
        "msg_index[%d]",
        fmt, _sendCmd, _sendIndex);
    lua_pushboolean(L, 0);
    return 1;
  };
  int arg = 2;
  for (const char* c = fmt; *c != '\0'; ++c, ++arg) {
    if (arg > top) {
      engine::log(
          "LL_ERROR: UserMsgAdapter::WriteFMT format[%s] param type error, last string is not "
          "0:msg_type[%d] msg_index[%d]",
          fmt, _sendCmd, _sendIndex);
      lua_pushboolean(L, 0);
      return 1;
    }
    switch (*c) {
      case 'C': writeNumber<std::uint8_t>(L, arg); break;
      case 'c': writeNumber<std::int8_t>(L, arg); break;
      case 'H': writeNumber<std::uint16_t>(L, arg); break;
      case 'h': writeNumber<std::int16_t>(L, arg); break;
      case 'I': writeNumber<std::uint32_t>(L, arg); break;
      case 'i': writeNumber<std::int32_t>(L, arg); break;
      case 'f': writeNumber<float>(L, arg); break;
      case 's': writeStrToBuffer(L, arg); break;
      case 'b': {
        engine::Data* data = nullptr;
        if (!engine::luaval_to_data(L, arg, &data) || data == nullptr) {
          // Not a byte buffer: writing nothing would shift every later field, so the message
          // is refused like a format error.
          return refuse();
        }
        const std::size_t n = data->getSize();
        const std::size_t pos = static_cast<std::size_t>(_sendIndex);
        if (n == 0) {
          if (pos + 4 <= static_cast<std::size_t>(kSendBufferSize)) {
            std::memset(_sendBuffer + pos, 0, 4);
            _sendIndex += 4;
          }
        } else if (pos + n < static_cast<std::size_t>(kSendBufferSize - 1)) {
          // The same bound as for text; an n over 65535 is likewise stopped in Send.
          writeItemToBuffer(static_cast<unsigned short>(n & 0xFFFF));
          std::memcpy(_sendBuffer + _sendIndex, data->getBytes(), n);
          _sendIndex += static_cast<int>(n);
        }
        break;
      }
      default:
        return refuse();
    }
  }
  lua_pushboolean(L, 1);
  return 1;
}

// The argument is only checked for being a number; its value is not used. Sending does not rewind
// the index, so a second Send without WriteBegin passes the same bytes again.
int UserMsgAdapter::Send(lua_State* L) {
  if (!lua_isnumber(L, 1)) {
    engine::log("LL_ERROR: UserMsgAdapter::Send error:param is not number");
    lua_pushboolean(L, 0);
    return 1;
  }
  // The length field has 16 bits: a longer message would go out cut short under a header
  // that claims it whole.
  if (_sendIndex > 0xFFFF) {
    engine::log("LL_ERROR: UserMsgAdapter::Send message too long:msg_type[%d] msg_len[%d]",
                _sendCmd, _sendIndex);
    engine::log("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail.");
    lua_pushboolean(L, 0);
    return 1;
  }
  // The length is known only now that the fields are in, and it counts the 4 header bytes: an
  // index of 262 gives 01 06.
  _sendBuffer[0] = static_cast<unsigned char>((_sendIndex >> 8) & 0xFF);
  _sendBuffer[1] = static_cast<unsigned char>(_sendIndex & 0xFF);
  const bool ok = NetManager::getInstance(1)->sendPacket(
      reinterpret_cast<const char*>(_sendBuffer), static_cast<unsigned short>(_sendIndex));
  // A full send buffer refuses every message of a frame after it: one line per burst.
  static engine::RepeatLog send_failures;
  if (!ok) {
    send_failures.fail("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail.");
    lua_pushboolean(L, 0);
    return 1;
  }
  send_failures.end();
  lua_pushboolean(L, 1);
  return 1;
}

}  // namespace net
