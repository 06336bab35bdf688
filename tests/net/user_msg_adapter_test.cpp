/*
 * Drives the message adapter from both ends: Lua chunks call its read and write functions, while
 * the C++ side supplies the received bytes and inspects the send buffer, the two positions and the
 * log. The adapter's state is static, so the received message, its read position and a
 * half-written outgoing message persist between calls. Read tests therefore install a message
 * before ReadFMT, and write tests start with WriteBegin. Failures are expected as nil, empty text,
 * false or a log line, not as script errors.
 */
#include "net/user_msg_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "tests/net/script_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using net::UserMsgAdapter;
using nettest::evalLua;
using nettest::hex;
using nettest::runLua;

class UserMsgAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { nettest::scriptState(); }
  // The adapter is static and outlives the fixture, so it must let go of the message before body_
  // is destroyed.
  void TearDown() override { UserMsgAdapter::setRecvMsg(nullptr, 0, 0); }

  // Makes `bytes` the received message and reads it with `fmt`: "n=<count> v1 v2 ..." with
  // each value in tostring form.
  std::string read(const std::string& bytes, const std::string& fmt) {
    // Kept in a member so that the bytes are still there when readMore continues the same message
    // after this call returns. The 17 is the message type that the expected log lines show as
    // msg_type[17].
    body_ = bytes;
    UserMsgAdapter::setRecvMsg(body_.data(), 17, static_cast<int>(body_.size()));
    return readMore(fmt);
  }
  std::string readMore(const std::string& fmt) {
    // The count comes from select('#', ...) because the length of a table with nil in it is not
    // reliable, and nil results matter here. N and R are globals so that the separate evalLua
    // chunks can see them.
    EXPECT_TRUE(runLua("local function pack(...) return select('#', ...), {...} end\n"
                       "N, R = pack(UserMsgAdapter.ReadFMT(" + fmt + "))"));
    std::string out = "n=" + evalLua("N");
    const int n = std::stoi(evalLua("N"));
    for (int i = 1; i <= n; ++i) out += " " + evalLua("R[" + std::to_string(i) + "]");
    return out;
  }
  // The bytes written since WriteBegin (header excluded).
  std::string written() const {
    // The send position counts the 4 header bytes, so right after WriteBegin it is 4 and this
    // gives an empty string.
    return hex(UserMsgAdapter::sendBuffer() + 4, static_cast<std::size_t>(UserMsgAdapter::sendIndex() - 4));
  }

  std::string body_;
  testsupport::LogCapture log_;
};

TEST_F(UserMsgAdapterTest, NumbersReadBigEndianWithTheirSigns) {
  struct Case {
    std::string bytes, fmt, expected;
  };
  // The 'f' row takes its four bytes as one big-endian integer: 0x003F0047 is 4128839. The last
  // row mixes widths without padding: 0x01020304, 0x05060708 and 0x090A.
  const Case cases[] = {
      {std::string("\xFF\xFF\xFF\xFE", 4), "'i'", "n=1 -2"},
      {std::string("\xFF\xFF\xFF\xFE", 4), "'I'", "n=1 4294967294"},
      {std::string("\xFF\xFE", 2), "'h'", "n=1 -2"},
      {std::string("\xFF\xFE", 2), "'H'", "n=1 65534"},
      {std::string("\x80\x80", 2), "'Cc'", "n=2 128 -128"},
      {std::string("\x00\x3F\x00\x47", 4), "'f'", "n=1 4128839"},
      {std::string("\x80\x00\x00\x00", 4), "'i'", "n=1 -2147483648"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10), "'iIH'",
       "n=3 16909060 84281096 2314"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes, c.fmt), c.expected) << c.fmt;
}

TEST_F(UserMsgAdapterTest, ReadPastTheEndYieldsNilAndKeepsThePosition) {
  EXPECT_EQ(read(std::string(10, '\x01'), "'iIHC'"), "n=4 16843009 16843009 257 nil");
  EXPECT_EQ(UserMsgAdapter::recvIndex(), 10);
  EXPECT_TRUE(log_.contains(
      "corefx:ERROR: UserMsgAdapter::readNumber length error:msg_type[17] msg_len[10] "
      "msg_index[10]"));
  // A 4-byte field with three bytes left does not consume them: a 2-byte field still fits.
  EXPECT_EQ(read(std::string("\x00\x01\x02", 3), "'iHC'"), "n=3 nil 1 2");
}

TEST_F(UserMsgAdapterTest, PositionCarriesOverBetweenCalls) {
  EXPECT_EQ(read(std::string("\x00\x02\x00\x03", 4), "'H'"), "n=1 2");
  EXPECT_EQ(readMore("'H'"), "n=1 3");
  EXPECT_EQ(readMore("'H'"), "n=1 nil");
}

// A string is a 2-byte big-endian length followed by its bytes. Failure gives empty text rather
// than nil, so a script can tell a bad string from an empty one only by the log.
TEST_F(UserMsgAdapterTest, StringsReadWithTheirLengthAndEveryErrorIsEmpty) {
  EXPECT_EQ(read(std::string("\x00\x00\x07", 3), "'sC'"), "n=2  7");
  EXPECT_EQ(read(std::string("\x00\x02" "ab" "\x05", 5), "'sC'"), "n=2 ab 5");
  EXPECT_EQ(read(std::string("\x00\x03" "a\0b", 5), "'s'"), "n=1 a");  // a zero ends the text
  EXPECT_EQ(read(std::string("\x00\x05" "AB", 4), "'s'"), "n=1 ");
  // The length prefix was consumed before the 5 bytes it promises were found missing, so the
  // position is 2, not 0.
  EXPECT_EQ(UserMsgAdapter::recvIndex(), 2);
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::ReadStrN length error:msg_type[17] msg_len[4] msg_index[2] "
      "str_len[5]"));
  EXPECT_EQ(read(std::string("\x00", 1), "'s'"), "n=1 ");
  EXPECT_TRUE(log_.contains("LL_ERROR: UserMsgAdapter::ReadStr no enough string length!"));
  // One byte cannot hold the length prefix, so nothing is consumed.
  EXPECT_EQ(UserMsgAdapter::recvIndex(), 0);
}

// The longest text that reads is 8191 bytes. One more is refused even though the message really
// holds all 8194 bytes, prefix included.
TEST_F(UserMsgAdapterTest, StringLongerThanTheTextBufferIsALengthError) {
  std::string body("\x20\x00", 2);  // 8192 bytes
  body += std::string(8192, 'x');
  EXPECT_EQ(read(body, "'s'"), "n=1 ");
  EXPECT_TRUE(log_.mentions("ReadStrN length error:msg_type[17] msg_len[8194] msg_index[2] str_len[8192]"));
  std::string fits("\x1F\xFF", 2);  // 8191 bytes
  fits += std::string(8191, 'y');
  read(fits, "'s'");
  EXPECT_EQ(evalLua("#R[1]"), "8191");
  EXPECT_EQ(UserMsgAdapter::recvIndex(), 8193);
}

// Byte buffers use the same 2-byte length prefix as strings, but failure gives nil. When the
// length is too small, only the prefix is consumed: in 'bH' the two bytes 01 02 then read as the H
// field, 0x0102 = 258.
TEST_F(UserMsgAdapterTest, ByteBuffersReadAsDataObjects) {
  // Only the count is compared, because the tostring form of an object is not a fixed text.
  EXPECT_EQ(read(std::string("\x00\x04" "abcd" "\x09", 7), "'bC'").substr(0, 4), "n=2 ");
  EXPECT_EQ(evalLua("R[1]:getSize()"), "4");
  EXPECT_EQ(evalLua("R[1]:toString()"), "abcd");
  EXPECT_EQ(evalLua("R[2]"), "9");
  // Three bytes or fewer are not a buffer: nil, and the bytes stay unread.
  EXPECT_EQ(read(std::string("\x00\x02" "\x01\x02", 4), "'bH'"), "n=2 nil 258");
  EXPECT_EQ(read(std::string("\x00\x09" "ab", 4), "'b'"), "n=1 nil");
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::ReadAvatar length error:msg_type[17] msg_len[4] msg_index[2] "
      "str_len[9]"));
  EXPECT_EQ(read(std::string("\x00", 1), "'b'"), "n=1 nil");
  EXPECT_TRUE(log_.contains("LL_ERROR: UserMsgAdapter::ReadAvatar no enough length!"));
  // The object belongs to the script: collecting it is safe.
  EXPECT_TRUE(runLua("R = nil collectgarbage() collectgarbage()"));
}

// An unknown letter ends the read at once: 'CxC' returns the 5 and never reaches the second C,
// although a byte is left for it.
TEST_F(UserMsgAdapterTest, BadFormatsReturnWhatWasReadSoFar) {
  EXPECT_EQ(read(std::string("\x05\x06", 2), "'CxC'"), "n=1 5");
  EXPECT_TRUE(log_.contains("LL_ERROR: UserMsgAdapter::ReadFMT format error, fmt = CxC"));
  EXPECT_EQ(read(std::string("\x05", 1), "12"), "n=0");
  // The empty text is pasted into the call, so this runs ReadFMT() with no argument at all.
  EXPECT_EQ(read(std::string("\x05", 1), ""), "n=0");
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::ReadFMT format error:msg_type[17] msg_len[1] msg_index[0]"));
  // A format longer than the script stack can hold is refused, not raised.
  EXPECT_EQ(read(std::string("\x05", 1), "string.rep('C', 8000)"), "n=0");
}

TEST_F(UserMsgAdapterTest, NumbersWriteWithTheirConversions) {
  struct Case {
    const char* fmt;
    const char* value;
    const char* bytes;
  };
  const Case cases[] = {
      {"I", "-1", "00 00 00 00"},       {"H", "70000", "11 70"},
      {"f", "1.0", "00 3F 00 47"},      {"C", "256", "00"},
      {"C", "-5", "00"},                {"C", "3.9", "03"},
      {"c", "-1", "FF"},                {"c", "200", "C8"},
      {"c", "-3.9", "FD"},              {"h", "-2", "FF FE"},
      {"i", "3e9", "7F FF FF FF"},      {"i", "-3e9", "80 00 00 00"},
      {"I", "5e9", "FF FF FF FF"},      {"I", "4294967294", "FF FF FF FE"},
      {"i", "-2", "FF FF FF FE"},       {"H", "'12'", "00 0C"},
      {"I", "0/0", "00 00 00 00"},      {"f", "0", "00 00 00 00"},
      // Beyond the float range: the pattern of infinity, 7F 80 00 00, byte-reversed is 32895.
      {"f", "1e300", "00 7F 00 47"},    {"f", "-1e300", "00 FF 00 47"},
  };
  for (const auto& c : cases) {
    // Restarts the message for each row, so that written() holds that row's bytes alone.
    ASSERT_TRUE(runLua("UserMsgAdapter.WriteBegin(1)"));
    EXPECT_EQ(evalLua(std::string("UserMsgAdapter.WriteFMT('") + c.fmt + "', " + c.value + ")"),
              "true");
    EXPECT_EQ(written(), c.bytes) << c.fmt << " " << c.value;
  }
}

// The id sits in header bytes 2 and 3, big-endian: 300 is 0x012C. Only its low 16 bits are kept,
// so 65536 + 7 is stored as 7. Starting again drops the string written before, which is why the
// position is back at 4.
TEST_F(UserMsgAdapterTest, WriteBeginSetsTheIdAndRestarts) {
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteBegin(300)"), "true");
  EXPECT_EQ(hex(UserMsgAdapter::sendBuffer() + 2, 2), "01 2C");
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('s', 'ab')"), "true");
  EXPECT_EQ(written(), "00 02 61 62");
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteBegin(65536 + 7)"), "true");
  EXPECT_EQ(hex(UserMsgAdapter::sendBuffer() + 2, 2), "00 07");
  EXPECT_EQ(UserMsgAdapter::sendIndex(), 4);
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteBegin('x')"), "false");
  EXPECT_TRUE(log_.contains("LL_ERROR: UserMsgAdapter::WriteBegin error:param is not number"));
}

TEST_F(UserMsgAdapterTest, StringsAndBuffersWrite) {
  ASSERT_TRUE(runLua("UserMsgAdapter.WriteBegin(2)"));
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('ssbb', 12, 'a\\0b', engine.Data:create('abcd'), "
                    "engine.Data:create(''))"),
            "true");
  // The number 12 is written as the text "12", the second string stops at its zero byte, 'abcd'
  // gets its length 4 in front, and the empty buffer comes out as four zero bytes.
  EXPECT_EQ(written(), "00 02 31 32 00 01 61 00 04 61 62 63 64 00 00 00 00");
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('s', nil)"), "true");
  EXPECT_TRUE(log_.contains("LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[2] nil "));
}

// The position carries through the whole test: 4 after WriteBegin, 8 after the first i, 9 after
// the C of 'HC' and 10 after the C of 'Cz'. Fields written before an error stay in the message.
TEST_F(UserMsgAdapterTest, WriteErrorsAreLoggedNeverRaised) {
  ASSERT_TRUE(runLua("UserMsgAdapter.WriteBegin(5)"));
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('ii', 7)"), "false");
  EXPECT_EQ(written(), "00 00 00 07");
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::WriteFMT format[ii] param type error, last string is not "
      "0:msg_type[5] msg_index[8]"));
  // A value of the wrong type for a number field is logged and skipped without writing anything,
  // and the call still returns true; a missing argument or an unknown letter returns false.
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('HC', 'abc', 9)"), "true");
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::writeNumber param type error, is not number:msg_type[5] "
      "msg_index[8]"));
  EXPECT_EQ(written(), "00 00 00 07 09");
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('Cz', 1, 2)"), "false");
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::WriteFMT format[Cz] param type error:msg_type[5] msg_index[10]"));
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT(3)"), "false");
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::WriteFMT format error:msg_type[5] msg_index[10]"));
  // A `b` field given something that is not a byte buffer refuses the message.
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('b', 'text')"), "false");
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::WriteFMT format[b] param type error:msg_type[5] msg_index[10]"));
  EXPECT_EQ(UserMsgAdapter::sendIndex(), 10);
  EXPECT_EQ(evalLua("UserMsgAdapter.Send('x')"), "false");
  EXPECT_TRUE(log_.contains("LL_ERROR: UserMsgAdapter::Send error:param is not number"));
}

TEST_F(UserMsgAdapterTest, WritesStopAtTheEndOfTheSendBuffer) {
  ASSERT_TRUE(runLua("UserMsgAdapter.WriteBegin(1)"));
  // 4 + 2 + 131060 = 131066: one 4-byte field still fits, a second does not.
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('sII', string.rep('a', 131060), 1, 2)"), "true");
  EXPECT_EQ(UserMsgAdapter::sendIndex(), 131070);
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::writeNumber length error:msg_type[1] msg_index[131070]"));
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('HCsb', 1, 2, 'x', engine.Data:create('abcd'))"),
            "true");
  // H took the last two bytes; C, s and b found no room and left the position alone.
  EXPECT_EQ(UserMsgAdapter::sendIndex(), 131072);
  EXPECT_TRUE(log_.contains(
      "LL_ERROR: UserMsgAdapter::WriteStrN length error:msg_type[1] msg_index[131072] "
      "str_len[1]"));
  EXPECT_EQ(evalLua("UserMsgAdapter.WriteFMT('C', 1)"), "true");
  EXPECT_EQ(UserMsgAdapter::sendIndex(), 131072);
}

// A message longer than its 16-bit length field would leave cut short under a header that
// claims it whole; it is refused instead.
TEST_F(UserMsgAdapterTest, MessageLongerThanTheLengthFieldIsNotSent) {
  // The message takes 4 + 2 + 70000 = 70006 bytes, which fits the 131072-byte buffer but exceeds
  // 65535, the most a 16-bit length can state.
  ASSERT_TRUE(runLua("UserMsgAdapter.WriteBegin(1) UserMsgAdapter.WriteFMT('s', string.rep('a', 70000))"));
  EXPECT_EQ(evalLua("UserMsgAdapter.Send(0)"), "false");
  EXPECT_TRUE(log_.contains("LL_ERROR: UserMsgAdapter::Send invoke EngineAdapter::NetSend fail."));
}

// Seeded random bodies and formats: every read stays inside the message (the sanitizer build
// checks the bytes), nothing is raised, and the position never passes the length.
TEST_F(UserMsgAdapterTest, RandomBodiesAndFormatsNeverReadOutside) {
  // The fixed seed makes each run draw the same sequence; the deadline only limits how many rounds
  // a slow build gets through.
  std::mt19937 rng(7);
  // The x stands for an unknown letter, and s appears twice so that strings are drawn more often.
  const char letters[] = "CcHhIifsbxs";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int round = 0; round < 3000 && std::chrono::steady_clock::now() < deadline; ++round) {
    std::string body(rng() % 64, '\0');
    // About a quarter of the bytes are forced into 0 to 7. Bodies are under 64 bytes, so evenly
    // random 2-byte lengths would nearly always be too long and the successful string and buffer
    // paths would hardly run.
    for (auto& c : body) c = static_cast<char>(rng() % 4 == 0 ? rng() % 8 : rng());
    std::string fmt;
    for (unsigned i = 0, n = rng() % 12; i < n; ++i) fmt += letters[rng() % (sizeof(letters) - 1)];
    // Heap copy of exactly the body's size, so a read past it is a sanitizer error.
    std::unique_ptr<char[]> exact(new char[body.size() + 1]);
    std::copy(body.begin(), body.end(), exact.get());
    UserMsgAdapter::setRecvMsg(exact.get(), 1, static_cast<int>(body.size()));
    std::string error;
    ASSERT_TRUE(runLua("local t = {UserMsgAdapter.ReadFMT('" + fmt + "')}", &error)) << error;
    ASSERT_LE(UserMsgAdapter::recvIndex(), static_cast<int>(body.size()));
    // Detaches the adapter before `exact` is freed at the end of the round.
    UserMsgAdapter::setRecvMsg(nullptr, 0, 0);
  }
}

}  // namespace
