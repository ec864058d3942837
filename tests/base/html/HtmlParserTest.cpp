#include "base/html/HtmlParser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/object/PropertyMap.h"

namespace bh {
namespace {

// Text nodes as 'text', elements as name{attr=value,...}[children], without
// the brackets when the element has no children list.
std::string Show(const ValueList& nodes) {
  std::string out;
  for (const Value& node : nodes) {
    if (!out.empty()) out += ' ';
    if (node.Type() == ValueType::String) {
      out += "'" + node.GetString() + "'";
      continue;
    }
    const PropertyMap& element = node.GetMap();
    out += element.Get(Value(int32_t{0})).GetString();
    std::string attributes;
    for (const auto& [key, value] : element) {
      if (key.Type() != ValueType::String) continue;
      if (!attributes.empty()) attributes += ',';
      attributes += key.GetString() + "=" + value.GetString();
    }
    if (!attributes.empty()) out += "{" + attributes + "}";
    if (const Value* children = element.Find(Value(int32_t{1}))) {
      out += '[';
      out += Show(children->GetList());
      out += ']';
    }
  }
  return out;
}

TEST(HtmlParser, Cases) {
  struct {
    const char* html;
    const char* tree;
  } cases[] = {
      {"x<p>a<b>c</p>d", "'x' p['a' b['c']] 'd'"},
      {"</div>a</br>", "'a'"},
      {"<br>text", "br 'text'"},
      {"<div/>", "div"},
      {"<div></div>", "div[]"},
      {"<A HREF=x>", "a{href=x}[]"},
      {"<input DISABLED>", "input{DISABLED=}"},
      {"<a title=&quot;hi&quot;>&quot;</a>", "a{title=\"hi\"}['&quot;']"},
      {"a < b and c", "'a ' b{and=,c=}[]"},
      {"<script>if (a</b) x();</script>", "script['if (a</b) x();']"},
      {"<script></script>", "script['']"},
      {"<SCRIPT>a</scripts></Script >b", "script['a</scripts>'] 'b'"},
      {"<style>p{}", "style['p{}']"},
      {"<title/>t", "title 't'"},
      {"<img src=a.png/>", "img{src=a.png}"},
      {"<p title=\"a>b\">", "p{title=a>b}[]"},
      {"<p a=1 a=2 'B'=\"3\" \"c\"='x' d = e f=>", "p{a=2,b=3,c=x,d=e,f=}[]"},
      {"<p x=\"un\nclosed>t", "p{x=un\nclosed>t}[]"},
      {"<p x=\"a\" y='it''s'>", "p{'s'=,x=a,y=it}[]"},
      {"<!DOCTYPE html><!-- <p> --><?php x ?><![cdata[<b>]]>t", "'t'"},
      {"<!-->a<!--->b", "'a' 'b'"},
      {"a<<b>", "'a' b[]"},
      {"a<", "'a'"},
      {"<ul><li>1<li>2</ul>", "ul[li['1' li['2']]]"},
      {"<p\n  class = 'x y'\n>", "p{class=x y}[]"},
      {"<p a=&amp;&lt; b=&#x41;&#66;&nbsp;>", "p{a=&<,b=AB\xC2\xA0}[]"},
      {"<p &Amp;=1>", "p{&=1}[]"},
      {"< p>x</ p>y", "p['x'] 'y'"},
      {"<td><hr/><col></td>", "td[hr col]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(ParseHtml(c.html)), c.tree) << c.html;
}

TEST(HtmlParser, TagTreeUsesXmlRules) {
  EXPECT_EQ(Show(ParseTagTree("<r><br>a<script>&lt;<b>x</b></script></r>")), "r[br['a' script['&lt;' b['x']]]]");
  EXPECT_EQ(Show(ParseTagTree("<m v='&lt;&nbsp;' w=&apos;/>")), "m{v=<&nbsp;,w='}");
}

TEST(HtmlParser, DepthIsBounded) {
  std::string deep;
  for (size_t i = 0; i < 20000; ++i) deep += "<div>";
  deep += "x";
  const ValueList nodes = ParseHtml(deep);
  size_t depth = 0;
  const ValueList* level = &nodes;
  for (size_t guard = 0; guard < 20000 && !level->empty(); ++guard) {
    const Value* opened = nullptr;
    for (const Value& node : *level)
      if (node.GetMap().Contains(Value(int32_t{1}))) opened = &node;
    if (!opened) break;
    ++depth;
    level = &opened->GetMap().Get(Value(int32_t{1})).GetList();
  }
  EXPECT_EQ(depth, kMaxHtmlDepth);
  // The innermost open element holds the elements past the bound and the text.
  EXPECT_EQ(level->size(), 20000 - kMaxHtmlDepth + 1);
  EXPECT_EQ(level->back().GetString(), "x");
  const ValueList copy = nodes;  // copying and freeing stay within the stack
  EXPECT_EQ(copy.size(), 1u);
}

}  // namespace
}  // namespace bh
