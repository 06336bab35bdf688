// fuzz_seed_writer: writes the seed corpus of every fuzz target with the project's own writers
// (package rows through Sqlite3Tool, version files through PackVersionFile, game-server packets
// through the message adapter and the server header, AMR through the voice encoder), so that a
// seed is what the game really meets. The corpora are checked in; run this again after a
// format changes:
//   build-san/bin/fuzz_seed_writer fuzz/corpus
// Each file is named after what it holds; existing files of the same name are replaced, and
// inputs that a fuzz run turned up (regression cases) are left alone.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "engine/script/script_engine.h"
#include "net/net_bindings.h"
#include "net/packet_cutter.h"
#include "net/user_msg_adapter.h"
#include "update/path_tool.h"
#include "update/pack_version_file.h"
#include "update/sqlite3_tool.h"
#include "update/zip_func.h"
#include "voice/amr_conversion.h"

namespace {

// main sets this before the first writer runs; writeSeed builds each path from it.
std::string g_root;

// Both mkdir results are ignored because the directories usually exist already; a real failure
// shows up when fopen fails. mkdir makes a single level, so the parent of g_root must exist.
void writeSeed(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string dir = g_root + "/" + target;
  mkdir(g_root.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Output is buffered, so a full disk may be reported only by fclose; its result counts as much
  // as the one from fwrite. Any failure ends the whole program with status 1, leaving later seeds
  // unwritten.
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
    std::fprintf(stderr, "fuzz_seed_writer: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Copies the bytes in host order, which is also how pkdb_row_fuzz reads unzip_len back with
// memcpy. On a little-endian machine 600 becomes 58 02 00 00.
std::string le32(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(&s[0], &v, 4);
  return s;
}

const char kScript[] =
    "-- main.lua\nlocal M = {}\nfunction M.Start() print('start') end\n"
    "function M.Update(t, dt) return t + dt end\nreturn M\n";

void packageRows() {
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  update::Sqlite3Tool::CreateBasicDbInfo(db);
  // The run of 600 equal characters gives the compressing rows something that shrinks well.
  const std::string text = std::string(kScript) + std::string(600, 'x');
  const struct {
    const char* name;
    bool compress, encipher, terminate;
  } kRows[] = {{"plain", false, false, false},
               {"zipped", true, false, true},
               {"enciphered", false, true, false},
               {"zipped-enciphered", true, true, true}};
  for (const auto& row : kRows) {
    update::DbFileInfo info;
    // Fills just the hash part of info. Each round uses the same path, so a row takes the place of
    // the one before it, and the select below can do without a where clause.
    static_cast<update::PathHashInfo&>(info) = update::PathTool::GetPathHashInfo("script/ui/main.lua");
    info.file_name = "script/ui/main.lua";
    update::Sqlite3Tool::ReplaceFileInfoToDb(db, info, text.data(),
                                             static_cast<unsigned>(text.size()), row.compress,
                                             row.encipher);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select content from file_info", -1, &st, nullptr);
    sqlite3_step(st);
    // The blob belongs to the statement and is gone after sqlite3_finalize, so it is copied first.
    const std::string content(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                              static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    // Builds byte 0 as pkdb_row_fuzz takes it apart. The zip and crypto bits come from info after
    // the store, not from the request in row; with both set and a terminator wanted the byte is 1
    // + 2 + 4 = 7. Bit 3 stays clear, so the target stores flag values of 1.
    const char flags = static_cast<char>((info.zip_flag ? 1 : 0) | (info.crypto_flag ? 2 : 0) |
                                         (row.terminate ? 4 : 0));
    writeSeed("pkdb_row_fuzz", row.name, std::string(1, flags) + le32(info.unzip_len) + content);
  }
  sqlite3_close(db);
}

update::PackVersionFile sampleVersionFile() {
  update::PackVersionFile file;
  for (int v = 1; v <= 4; ++v) {
    // p is a copy, so the digest put into it reaches the file only through the assignment to
    // back(). The sizes run from 1000 to 4000.
    update::PackInfo p = file.AddNewPack();
    update::CopyPackText(p.md5, sizeof(p.md5), "0123456789abcdef0123456789abcdef");
    file.pack_infos.back() = p;
    file.pack_infos.back().size = 1000 * v;
  }
  // version_file_fuzz asks for combined packs from versions 0 and 1 whatever the input, so a
  // record starting at 1 gives that lookup something to find.
  update::CombinedPackInfo combined{};
  combined.version = 4;
  combined.start_version = 1;
  combined.end_version = 4;
  update::CopyPackText(combined.sub_dir, sizeof(combined.sub_dir), "c1_4");
  file.combined_pack_infos.push_back(combined);
  update::LevelPackInfo level{};
  level.level = 5;
  update::CopyPackText(level.sub_dir, sizeof(level.sub_dir), "lv5");
  file.level_pack_infos.push_back(level);
  update::OBBPackInfo obb{};
  obb.id = 1;
  obb.valid = true;
  update::CopyPackText(obb.file, sizeof(obb.file), "main.1.obb");
  file.obb_pack_infos.push_back(obb);
  file.app_version = "1.0.7";
  file.app_version_code = 7;
  file.update_url = "http://127.0.0.1/update/";
  return file;
}

// The target takes the text as it stands, so these seeds carry no leading control byte. The same
// records are written in both forms, and a default-built file covers the case of no records.
void versionFiles() {
  const update::PackVersionFile file = sampleVersionFile();
  writeSeed("version_file_fuzz", "server-form", file.SaveToText(update::PackVersionFile::kServerForm));
  writeSeed("version_file_fuzz", "local-form", file.SaveToText(update::PackVersionFile::kLocalForm));
  writeSeed("version_file_fuzz", "empty-lists",
            update::PackVersionFile().SaveToText(update::PackVersionFile::kServerForm));
}

void httpAnswers() {
  const std::string body =
      sampleVersionFile().SaveToText(update::PackVersionFile::kServerForm);
  // Taken from the body itself, so that Content-Length stays right when the sample records change.
  const std::string len = std::to_string(body.size());
  writeSeed("http_answer_fuzz", "ok", std::string(1, '\0') + "HTTP/1.1 200 OK\r\nContent-Length: " +
                                          len + "\r\nContent-Type: text/xml\r\n\r\n" + body);
  writeSeed("http_answer_fuzz", "ok-to-file",
            std::string(1, '\1') + "HTTP/1.1 200 OK\r\nContent-Length: " + len + "\r\n\r\n" + body);
  // The end of a Content-Range is inclusive. For a body of 500 bytes this gives 1024-1523/1524:
  // 500 bytes that finish a file whose first 1024 are already there.
  writeSeed("http_answer_fuzz", "partial",
            std::string(1, '\3') + "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1024-" +
                std::to_string(1023 + body.size()) + "/" + std::to_string(1024 + body.size()) +
                "\r\nContent-Length: " + len + "\r\n\r\n" + body);
  // Chunk sizes are hexadecimal, so 10 announces the 16 characters that follow, and the chunk of
  // size 0 ends the body. Changing one of the two numbers means changing the other.
  writeSeed("http_answer_fuzz", "chunked",
            std::string(1, '\0') + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                body.substr(0, 16) + "\r\n0\r\n\r\n");
  writeSeed("http_answer_fuzz", "not-found",
            std::string(1, '\0') +
                "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
  writeSeed("http_answer_fuzz", "redirect",
            std::string(1, '\0') +
                "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/other.xml\r\n"
                "Content-Length: 0\r\n\r\n");
}

// One server packet: header, then the body as WriteFMT encodes it (the body of a client
// message has the same field encoding).
std::string serverPacket(lua_State* L, unsigned short id, const char* fmtCall, bool compress) {
  // The id travels through a global that the chunk names. L must therefore be the state
  // executeString runs in, as it is when netPackets calls this.
  lua_pushinteger(L, id);
  lua_setglobal(L, "seed_id");
  const std::string chunk = std::string("UserMsgAdapter.WriteBegin(seed_id) UserMsgAdapter.WriteFMT(") +
                            fmtCall + ")";
  engine::ScriptEngine::getInstance()->executeString(chunk.c_str());
  // The first 4 bytes of the send buffer are dropped, as the server header takes their place.
  // sendIndex counts them too: at 30, the body is 26 bytes.
  std::string body(reinterpret_cast<const char*>(net::UserMsgAdapter::sendBuffer()) + 4,
                   static_cast<std::size_t>(net::UserMsgAdapter::sendIndex() - 4));
  if (compress) {
    // A short body can grow when compressed, hence the spare room: 40 bytes get a buffer of 144. n
    // receives the length really used.
    std::vector<unsigned char> out(body.size() * 2 + 64);
    unsigned int n = 0;
    update::ZipFunc(reinterpret_cast<const unsigned char*>(body.data()),
                    static_cast<unsigned>(body.size()), out.data(),
                    static_cast<unsigned>(out.size()), n);
    body.assign(reinterpret_cast<const char*>(out.data()), n);
  }
  // Written after compression, because the length field covers the header plus the body as sent,
  // not the inflated size.
  char header[net::kServerHeaderSize];
  net::PacketCutter::writeServerHeader(header, net::PacketCutter::headerMask(), compress,
                                       static_cast<std::uint32_t>(body.size() + sizeof(header)),
                                       id);
  return std::string(header, sizeof(header)) + body;
}

void netPackets() {
  lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
  // Must come before serverPacket, whose chunk calls UserMsgAdapter by name.
  register_all_net(L);
  // Byte 0: packet limit - 1; bytes 1..8 pick the read letters from "CcHhIifsbz".
  const std::string fields = std::string(1, '\x31') + std::string("\x00\x02\x04\x07\x06\x05\x00\x03", 8);
  // The format has to agree with the letters chosen in fields: indexes 0, 2, 4, 7, 6, 5, 0, 3 pick
  // C, H, I, s, f, i, C, h. Change both together, or ReadFMT will read the body with the wrong
  // types.
  const std::string a = serverPacket(L, 1001, "'CHIsfiCh', 7, 513, 70000, 'hello', 1.5, -3, 1, -2", false);
  const std::string b = serverPacket(L, 1002, "'CHIsfiCh', 1, 2, 3, 'compressed body', 0.25, 9, 0, 300", true);
  writeSeed("net_packet_fuzz", "one-packet", fields + a);
  writeSeed("net_packet_fuzz", "compressed-packet", fields + b);
  // The first packet is whole and the second stops after 9 bytes, so the stream ends with data
  // still waiting for its rest.
  writeSeed("net_packet_fuzz", "two-packets-cut", fields + a + b.substr(0, 9));
  // A first byte of 0 means a limit of 1 + 0 = 1 packet, while two whole ones arrive in the same
  // piece.
  writeSeed("net_packet_fuzz", "limit-one", std::string(1, '\0') + fields.substr(1) + a + a);
}

void voiceInput() {
  // Twelve blocks of 320 bytes, each 160 samples of 16 bits, or 20 ms at 8000 samples a second.
  std::string pcm(320 * 12, '\0');
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    // A 440 Hz sine; its peak of 8000 fits well within 16 bits, so the cast cannot overflow.
    const auto s = static_cast<std::int16_t>(8000.0 * std::sin(double(i) * 2.0 * M_PI * 440.0 / 8000.0));
    std::memcpy(&pcm[i * 2], &s, 2);
  }
  // Room for a 6-byte file header and 32 bytes for each of 12 frames, 390 in all; only the n bytes
  // written are kept.
  std::vector<std::uint8_t> amr(6 + 12 * 32);
  const std::size_t n = voice::encodePcmToAmr(reinterpret_cast<const std::uint8_t*>(pcm.data()),
                                              pcm.size(), amr.data(), amr.size());
  const std::string file(reinterpret_cast<const char*>(amr.data()), n);
  writeSeed("amr_fuzz", "tone.amr", std::string(1, '\0') + file);
  writeSeed("amr_fuzz", "tone-cut.amr", std::string(1, '\0') + file.substr(0, n - 7));
  // The leading 1 sets PCM input apart from the AMR seeds, which start with 0. The cut at 1060
  // bytes leaves three full blocks and 100 bytes of a fourth.
  writeSeed("amr_fuzz", "tone.pcm", std::string(1, '\1') + pcm.substr(0, 320 * 3 + 100));
}

void runnerInput() {
  // Mixes the forms a line may take: a comment, a blank line, a CRLF ending and a fractional
  // coordinate.
  writeSeed("runner_input_fuzz", "taps",
            "# a tap and a drag\n1 down 100 200\n2 up 100 200\n\n5 down 10.5 20\r\n"
            "6 move 30 40\n7 up 30 40\n");
  // The first line is well formed and the second has an unknown action, which leads to the
  // target's check that a refusal names the file.
  writeSeed("runner_input_fuzz", "bad-line", "3 down 1 2\n4 sideways 1 2\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage returns 2, which a caller can tell from the 1 of a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer CORPUS_DIR\n");
    return 2;
  }
  g_root = argv[1];
  packageRows();
  versionFiles();
  httpAnswers();
  netPackets();
  voiceInput();
  runnerInput();
  return 0;
}
