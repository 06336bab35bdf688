// MiniHtmlParser: turns the rich label's markup into a flat list of segments. Each segment is
// a piece of text (or a line break, or the empty segment of an empty element) with the stack
// of elements that enclose it, outermost first. The markup:
//
//   <name attr='v' attr2="v">content</name>    an element; only letters and '_' in names
//   <name attr='v'/>                           an empty element (one segment, empty text)
//   <br> and <br/>                             line breaks
//
// The closing name is read but not compared. A '<' that does not start a well-formed element
// stays an ordinary character of the text, so broken markup shows as text; segments made
// inside such an element are dropped with it (the text that replaces it shows its content).
// A terminator (the "</" of a content, the quote of an attribute value) right after a
// backslash does not end the scan; the backslash stays in the text.
//
// All strings of one parse live in the parser's pool (blocks of 1024 bytes, handed out in
// 4-byte aligned pieces; a longer string gets a block of its own) and stay valid until the
// next parse. Nesting is bounded by kMaxDepth: a deeper element fails (shows as text).
// Main thread only; the parser keeps no global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gui {

class MiniHtmlParser {
 public:
  static constexpr int kMaxDepth = 64;

  struct Attr {
    const char* name;
    const char* value;
  };
  struct Atom {
    const char* name;
    std::vector<Attr> attrs;
    // The value of the attribute, or null.
    const char* attr(const char* attr_name) const;
  };
  struct Data {
    bool is_break = false;
    const char* text = "";
    std::vector<Atom> stack;
  };

  MiniHtmlParser() = default;
  ~MiniHtmlParser();
  MiniHtmlParser(const MiniHtmlParser&) = delete;
  MiniHtmlParser& operator=(const MiniHtmlParser&) = delete;

  void Parse(const char* text);
  const std::vector<Data>& getData() const { return data_; }

 private:
  enum class Mode { kTop, kContent, kAttrValue };
  // Scans from *p; returns the collected text of the last stretch (already emitted segments
  // are in data_). OUT: *p where the scan stopped (at the terminator, or the end).
  void scan(const char** p, Mode mode, char quote, std::string* collected);
  bool element(const char** p);
  void addText(const std::string& text, std::size_t at);
  const char* store(const char* s, std::size_t n);
  void freePool();

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  // One bit per nesting depth for each offset where an element failed to parse: an unclosed
  // element is tried again from every enclosing one, which made nested unclosed elements cost
  // time exponential in their depth.
  std::vector<std::uint64_t> failed_at_;
  std::vector<Data> data_;
  std::vector<Atom> stack_;
  struct Block {
    char* bytes;
    std::size_t size;
    std::size_t used;
  };
  std::vector<Block> pool_;
};

}  // namespace gui
