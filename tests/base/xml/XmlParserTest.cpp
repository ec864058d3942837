#include "base/xml/XmlParser.h"

#include <gtest/gtest.h>

#include <string>

#include "base/xml/XMLParserException.h"

namespace bh {
namespace {

// Records every event as a line of text.
class Recorder : public XmlParser {
 public:
  std::string log;
  std::string skip;  // elements of this name are refused

 protected:
  void OnProcessingInstruction(PropertyMap fields) override {
    log += "pi";
    for (const auto& [k, v] : fields) log += " " + k.GetString() + "=" + v.GetString();
    log += "\n";
  }
  bool OnStartElement(const PropertyMap& attributes, ElementForm form) override {
    const std::string& name = attributes.Get(Value(int32_t{0})).GetString();
    log += (form == ElementForm::Empty ? "empty " : "start ") + name;
    for (const auto& [k, v] : attributes)
      if (k.Type() == ValueType::String) log += " " + k.GetString() + "=[" + v.GetString() + "]";
    log += "\n";
    return name != skip;
  }
  void OnText(std::string text) override { log += "text [" + text + "]\n"; }
  void OnEndElement() override { log += "end\n"; }
};

std::string Events(std::string_view input, bool lenient = false) {
  Recorder r;
  r.SetLenientEntities(lenient);
  r.Feed(input);
  return r.log;
}

struct Failure {
  int32_t code = 0, position = 0, column = 0, line = 0;
};

Failure FailureOf(std::string_view input, bool lenient = false, uint32_t maxText = 0x7FFFFFFF) {
  Recorder r;
  r.SetLenientEntities(lenient);
  r.SetMaxTextLength(maxText);
  try {
    r.Feed(input);
  } catch (const XMLParserException& e) {
    return {e.code, e.position, e.column, e.line};
  }
  return {};
}

TEST(XmlParser, TextAndReferences) {
  EXPECT_EQ(Events("<p>\n  a &lt; b \n</p>"), "start p\ntext [a < b]\nend\n");
  EXPECT_EQ(Events("<p>&#65;&#x41;&quot;&apos;&amp;&gt;&#x1F600;&#0;.</p>"),
            "start p\ntext [AA\"'&>\xF0\x9F\x98\x80.]\nend\n");
  EXPECT_EQ(Events("<p>&nbsp;&abcdefghijkl;&</p>", true), "start p\ntext [__abcdefghijkl;_]\nend\n");
  EXPECT_EQ(Events("<p>a<!-- <b> &bad; -->b<!DOCTYPE x [<!ENTITY y '<z>'>]>c</p>"), "start p\ntext [abc]\nend\n");
  EXPECT_EQ(Events("<?xml version=\"1.0\" encoding='utf-8' standalone ?><r/>"),
            "pi encoding=utf-8 standalone= version=1.0 xml=\nempty r\n");
}

TEST(XmlParser, Cdata) {
  EXPECT_EQ(Events("<d>x &amp; <![CDATA[<b>&amp;</b> ]]]]> y</d>"),
            "start d\ntext [x & <b>&amp;</b> ]] y]\nend\n");
  EXPECT_EQ(Events("<d><![CDATA[]]></d>"), "start d\nend\n");
  // A bad reference before the section is found when the section starts.
  EXPECT_EQ(FailureOf("<d>&x;<![CDATA[a]]></d>").code, 90);
}

TEST(XmlParser, Attributes) {
  EXPECT_EQ(Events("<a t=\"it's > \n x\" u = 'say \"hi\"' v=\"&lt;&#33;\" t='2'></a>"),
            "start a t=[2] u=[say \"hi\"] v=[<!]\nend\n");
  EXPECT_EQ(Events("<a e=\"\"/><b:c x:y='1'/>"), "empty a e=[]\nempty b:c x:y=[1]\n");
}

TEST(XmlParser, Skipping) {
  Recorder r;
  r.skip = "s";
  r.Feed("<r><s a='1'>t<s>u</s><x/></s><k>v</k></r>");
  EXPECT_EQ(r.log, "start r\nstart s a=[1]\nstart k\ntext [v]\nend\nend\n");
  EXPECT_TRUE(r.OpenElements().empty());
}

TEST(XmlParser, ErrorCodes) {
  struct {
    const char* input;
    int32_t code;
  } cases[] = {
      {"<a <b>", 10},    {"<a t='<b>", 10}, {"<a b=>", 20},   {"<>", 21},        {"<a b>", 22},
      {"</a>", 23},      {"<a></A>", 24},   {"<a/=", 30},     {"</a =", 31},     {"<a b==", 32},
      {"<=", 33},        {"<a =", 34},      {"<a//", 40},     {"<//", 41},       {"<a b=/", 42},
      {"<a b/", 43},     {"<'a'>", 51},     {"<a/ b>", 52},   {"</a b>", 52},    {"<a b c>", 53},
      {"<a 'x'>", 54},   {"<a &#32;>", 55}, {"<a b=c>", 57},  {"<p>&bogus;</p>", 90}, {"<p>&#xD800;</p>", 90},
      {"<p>&#X41;</p>", 90}, {"<p>&#;</p>", 90},  {"<p>&#1114112;</p>", 90},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.input).code, c.code) << c.input;
  EXPECT_EQ(FailureOf("<p>&#x4G;</p>", true).code, 90);
  EXPECT_EQ(FailureOf("<p>&bogus;</p>", true).code, 0);
  EXPECT_EQ(FailureOf("abcde", false, 3).code, 80);
  EXPECT_EQ(FailureOf("abcd", false, 3).code, 0);
}

TEST(XmlParser, ErrorPosition) {
  const Failure f = FailureOf("<a b\n>");
  EXPECT_EQ(f.code, 22);
  EXPECT_EQ(f.position, 6);
  EXPECT_EQ(f.line, 1);
  EXPECT_EQ(f.column, 1);
  const Failure g = FailureOf("<r>\n\n  <a></b>");
  EXPECT_EQ(g.code, 24);
  EXPECT_EQ(g.position, 14);
  EXPECT_EQ(g.line, 2);
  EXPECT_EQ(g.column, 9);
}

TEST(XmlParser, UnterminatedInputIsNotAnError) {
  EXPECT_EQ(Events("<r><a x='1"), "start r\n");
  EXPECT_EQ(Events("<r><!-- open"), "start r\n");
  EXPECT_EQ(Events("<r><![CDATA[open"), "start r\n");
}

}  // namespace
}  // namespace bh
