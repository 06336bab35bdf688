/*
 * Parses markup by recursive descent into data_. The scan collects characters and offers each '<'
 * outside attribute values to element, which calls scan again for attribute values and content.
 * stack_ holds the open elements, and each segment takes a copy of it. When an element fails, the
 * scan drops its segments and keeps the '<' as text.
 */
#include "gui/rich/mini_html_parser.h"

#include <cstdlib>
#include <cstring>

namespace gui {
namespace {

constexpr std::size_t kBlock = 1024;

bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

// Names are compared exactly, case included, and the first of two equal attributes wins.
const char* MiniHtmlParser::Atom::attr(const char* attr_name) const {
  for (const Attr& a : attrs) {
    if (std::strcmp(a.name, attr_name) == 0) return a.value;
  }
  return nullptr;
}

MiniHtmlParser::~MiniHtmlParser() { freePool(); }

void MiniHtmlParser::freePool() {
  for (Block& b : pool_) std::free(b.bytes);
  pool_.clear();
}

const char* MiniHtmlParser::store(const char* s, std::size_t n) {
  // Room for the text and its terminator, rounded up to a multiple of 4: 7 bytes need 8, 8 bytes
  // need 12.
  const std::size_t need = (n + 1 + 3) & ~std::size_t(3);
  Block* block = nullptr;
  // Only the newest block is tried; space left in earlier ones stays unused.
  if (!pool_.empty() && pool_.back().size - pool_.back().used >= need) {
    block = &pool_.back();
  } else {
    // The rounding adds at most 4 to n, so n + 11 is enough: 2000 bytes need 2004 and get 2011.
    const std::size_t size = need <= kBlock ? kBlock : n + 11;
    char* bytes = static_cast<char*>(std::malloc(size));
    if (!bytes) return "";
    // The vector may move its entries as it grows, but the bytes they point to stay put, so
    // strings already handed out remain valid.
    pool_.push_back({bytes, size, 0});
    block = &pool_.back();
  }
  char* out = block->bytes + block->used;
  std::memcpy(out, s, n);
  out[n] = '\0';
  block->used += need;
  return out;
}

void MiniHtmlParser::addText(const std::string& text, std::size_t at) {
  if (text.empty()) return;
  Data d;
  d.text = store(text.data(), text.size());
  d.stack = stack_;
  data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(at), std::move(d));
}

void MiniHtmlParser::Parse(const char* text) {
  // Segments and stack point into the pool, so they are emptied before it is freed.
  data_.clear();
  stack_.clear();
  freePool();
  if (!text) return;
  begin_ = text;
  end_ = text + std::strlen(text);
  failed_at_.assign(static_cast<std::size_t>(end_ - begin_) + 1, 0);
  const char* p = text;
  std::string collected;
  scan(&p, Mode::kTop, 0, &collected);
  // Adds the text after the last element or break.
  addText(collected, data_.size());
}

void MiniHtmlParser::scan(const char** pp, Mode mode, char quote, std::string* collected) {
  const char* p = *pp;
  while (p < end_) {
    const char c = *p;
    // This only keeps a terminator from ending the scan; a '<' after a backslash can still open an
    // element.
    const bool escaped = p > *pp && p[-1] == '\\';
    if (!escaped) {
      // Only content ends at "</". At the top level it goes to element, which finds no name and
      // fails, so it shows as text.
      if (mode == Mode::kContent && c == '<' && p + 1 < end_ && p[1] == '/') break;
      if (mode == Mode::kAttrValue && c == quote) break;
    }
    if (c == '<' && mode != Mode::kAttrValue) {
      const std::size_t left = static_cast<std::size_t>(end_ - p);
      std::size_t br = (left >= 4 && std::strncmp(p, "<br>", 4) == 0)    ? 4
                       : (left >= 5 && std::strncmp(p, "<br/>", 5) == 0) ? 5
                                                                         : 0;
      if (br) {
        addText(*collected, data_.size());
        collected->clear();
        Data d;
        d.is_break = true;
        d.stack = stack_;
        data_.push_back(std::move(d));
        p += br;
        continue;
      }
      // The collected text is held back until the element succeeds, as a failure lets it run on.
      // In "ab<u>c</u>" the segment "c" is made first and "ab" is then inserted before it.
      const std::size_t before = data_.size();
      const char* q = p;
      if (element(&q)) {
        // The text before the element goes before the element's segments.
        addText(*collected, before);
        collected->clear();
        p = q;
        continue;
      }
      data_.resize(before);  // what the failed element made goes with it
    }
    collected->push_back(c);
    ++p;
  }
  *pp = p;
}

bool MiniHtmlParser::element(const char** pp) {
  static_assert(kMaxDepth <= 64, "one failure bit per depth");
  const std::size_t at = static_cast<std::size_t>(*pp - begin_);
  const std::uint64_t depth_bit = std::uint64_t{1} << (stack_.size() % 64);
  // Failures are kept per depth because the depth limit can make an element fail deep down that
  // would succeed further out.
  if (static_cast<int>(stack_.size()) >= kMaxDepth || (failed_at_[at] & depth_bit)) return false;
  const char* p = *pp + 1;  // past '<'
  const char* name = p;
  while (p < end_ && isNameChar(*p)) ++p;
  if (p == name) {
    failed_at_[at] |= depth_bit;
    return false;
  }
  Atom atom;
  atom.name = store(name, static_cast<std::size_t>(p - name));
  // Pushed before its attributes are read; they are added to this entry on the stack.
  stack_.push_back(atom);
  bool ok = false;
  for (;;) {
    while (p < end_ && (*p == ' ' || *p == '\t')) ++p;
    if (p >= end_) break;
    if (*p == '/') {
      if (p + 1 < end_ && p[1] == '>') {
        // The segment has no text, but its stack carries the attributes to the reader, as for an
        // inline image.
        Data d;
        d.stack = stack_;
        data_.push_back(std::move(d));
        p += 2;
        ok = true;
      }
      break;
    }
    if (*p == '>') {
      ++p;
      std::string content;
      scan(&p, Mode::kContent, 0, &content);
      // Must come before the pop, so that this text carries the element. Empty content adds
      // nothing: <u></u> makes no segment, while <u/> makes one.
      addText(content, data_.size());
      if (p + 1 >= end_ || p[0] != '<' || p[1] != '/') break;
      p += 2;
      while (p < end_ && isNameChar(*p)) ++p;
      while (p < end_ && (*p == ' ' || *p == '\t')) ++p;
      if (p >= end_ || *p != '>') break;
      ++p;
      ok = true;
      break;
    }
    // An attribute.
    const char* an = p;
    while (p < end_ && isNameChar(*p)) ++p;
    if (p == an) break;
    const char* attr_name = store(an, static_cast<std::size_t>(p - an));
    while (p < end_ && (*p == ' ' || *p == '\t')) ++p;
    if (p >= end_ || *p != '=') break;
    ++p;
    while (p < end_ && (*p == ' ' || *p == '\t')) ++p;
    if (p >= end_ || (*p != '\'' && *p != '"')) break;
    const char q = *p++;
    std::string value;
    // Only the opening kind of quote ends the value, so the other kind may appear inside it.
    scan(&p, Mode::kAttrValue, q, &value);
    if (p >= end_ || *p != q) break;
    ++p;
    stack_.back().attrs.push_back({attr_name, store(value.data(), value.size())});
  }
  // Every way out of the loop passes here, which keeps the stack balanced after a failure too.
  stack_.pop_back();
  // The caller's position moves only on success; otherwise it still points at the '<', which then
  // becomes text.
  if (ok) {
    *pp = p;
  } else {
    failed_at_[at] |= depth_bit;
  }
  return ok;
}

}  // namespace gui
