// libFuzzer target for the rich label's markup parser (chat lines and item texts come from
// other players and the server). Every input is parsed as it stands, zero-terminated.
//
// Build as net_packet_fuzz.cpp says, then:
//   build-fuzz/bin/markup_parse_fuzz -max_len=4096 -max_total_time=120 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/rich/mini_html_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  static gui::MiniHtmlParser parser;  // reused, as a label reuses its own
  parser.Parse(text.c_str());
  std::size_t bytes = 0;
  for (const auto& d : parser.getData()) {
    for (const char* p = d.text; *p; ++p) ++bytes;
    for (const auto& atom : d.stack) {
      for (const auto& a : atom.attrs) bytes += a.value[0] != 0;
    }
  }
  return bytes > 0 ? 0 : 0;
}
