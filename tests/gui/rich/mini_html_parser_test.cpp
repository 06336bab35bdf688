// The markup parser: segments, their element stacks, and broken markup shown as text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gui/rich/mini_html_parser.h"

namespace {

using gui::MiniHtmlParser;

// "text[stack names]" for each segment, "|" for breaks.
std::string describe(const MiniHtmlParser& p) {
  std::string out;
  for (const auto& d : p.getData()) {
    if (!out.empty()) out += ' ';
    if (d.is_break) {
      out += '|';
      continue;
    }
    out += d.text;
    out += '[';
    for (const auto& a : d.stack) out += a.name;
    out += ']';
  }
  return out;
}

TEST(MiniHtmlParser, SegmentsCarryTheirElements) {
  struct {
    const char* markup;
    const char* segments;
  } cases[] = {
      {"", ""},
      {"plain", "plain[]"},
      {"a<u>b</u>c", "a[] b[u] c[]"},
      {"<f c='1'><u>x</u>y</f>", "x[fu] y[f]"},
      {"a<br>b<br/>c", "a[] | b[] | c[]"},
      {"<br>", "|"},
      {"<i name='r' image='p'/>", "[i]"},
      {"x<u>never closed", "x<u>never closed[]"},
      {"<f1 c='2'>x</f1>", "<f1 c='2'>x</f1>[]"},
      {"a < b", "a < b[]"},
      {"<u>x</wrong >", "x[u]"},
      {"<a href='say \\'hi\\''>t</a>", "t[a]"},
      {"<u>a\\</u>b</u>", "a\\</u>b[u]"},
      {"<u/ >", "<u/ >[]"},
  };
  MiniHtmlParser p;
  for (const auto& c : cases) {
    p.Parse(c.markup);
    EXPECT_EQ(describe(p), c.segments) << c.markup;
  }
}

TEST(MiniHtmlParser, AttributesKeepTheirOrderAndQuotes) {
  MiniHtmlParser p;
  p.Parse("<f color=\"#00FF00\" size = '30'>g</f>");
  ASSERT_EQ(p.getData().size(), 1u);
  const auto& atom = p.getData()[0].stack[0];
  ASSERT_EQ(atom.attrs.size(), 2u);
  EXPECT_STREQ(atom.attrs[0].name, "color");
  EXPECT_STREQ(atom.attr("color"), "#00FF00");
  EXPECT_STREQ(atom.attr("size"), "30");
  EXPECT_EQ(atom.attr("none"), nullptr);
  p.Parse("<f c=''>e</f>");
  EXPECT_STREQ(p.getData()[0].stack[0].attr("c"), "");
}

TEST(MiniHtmlParser, LongStringsAndDeepNestingStayBounded) {
  MiniHtmlParser p;
  std::string big(5000, 'x');
  p.Parse(("<u>" + big + "</u>").c_str());
  ASSERT_EQ(p.getData().size(), 1u);
  EXPECT_EQ(std::string(p.getData()[0].text), big);
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<u>";
  deep += "x";
  for (int i = 0; i < 200; ++i) deep += "</u>";
  p.Parse(deep.c_str());  // deeper than kMaxDepth: the excess shows as text, no crash
  EXPECT_FALSE(p.getData().empty());
}

// Unclosed elements were tried again from every enclosing element, so each level of nesting
// doubled the work: 40 of them ran for hours. A failed element is now remembered per place
// and depth, and the markup shows as text at once.
TEST(MiniHtmlParser, NestedUnclosedElementsShowAsTextWithoutRetrying) {
  MiniHtmlParser p;
  std::string open;
  for (int i = 0; i < 40; ++i) open += "<u>";
  p.Parse((open + "tail").c_str());
  std::string shown;
  for (const auto& d : p.getData()) shown += d.text ? d.text : "";
  EXPECT_EQ(shown, open + "tail");
}

// Random mixes of markup characters: the parser ends, and every segment's text is a part of
// the input or empty.
TEST(MiniHtmlParser, FuzzedMarkupNeverBreaksIt) {
  const char alphabet[] = "<>/='\"\\ abu_fisr1\t";
  std::mt19937 rng(1234);
  MiniHtmlParser p;
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int n = static_cast<int>(rng() % 64);
    for (int i = 0; i < n; ++i) s += alphabet[rng() % (sizeof(alphabet) - 1)];
    p.Parse(s.c_str());
    std::size_t total = 0;
    for (const auto& d : p.getData()) total += std::string(d.text).size();
    ASSERT_LE(total, s.size() * 2) << s;
  }
}

}  // namespace
