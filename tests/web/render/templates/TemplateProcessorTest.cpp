#include <gtest/gtest.h>

#include "tests/web/render/templates/TemplateTestSupport.h"

namespace bh::test {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

void Fill(TestPage& page) {
  PropertyMap& v = *page.vars;
  v.SetByName("a", Value("A"));
  v.SetByName("b", Value("b"));
  v.SetByName("ab", Value("nested"));
  v.SetByName("xAc", Value("inner first"));
  v.SetByName("lt", Value("<b>&'\"\x01"));
  v.SetByName("num", Value(int32_t(5)));
  v.SetByName("zero", Value(int32_t(0)));
  v.SetByName("ml", Value("one\r\ntwo\rthree\tx"));
  v.SetByName("js", Value("a\nb\r\"</\\"));
  v.SetByName("path", Value("/a b/ü"));
  v.SetByName("enc", Value("a%20b"));
  v.SetByName("tpl", Value("[{{a}}<!--nop-->]"));
  v.SetByName("directives", Value("<!--include page--> {{a}} {{"));
  PropertyMap inner;
  inner.SetByName("k", Value("deep"));
  v.SetByName("map", Value(inner));
  page.templates->emplace("page", "P{{a}}");
  page.templates->emplace("lt", "<x>&\x02\t\n");
}

TEST(TemplateProcessorTest, LanguageTable) {
  const Case cases[] = {
      {"plain text", "hello", "hello"},
      {"value", "x{{a}}y", "xAy"},
      {"value missing", "x{{nothing}}y", "xy"},
      {"value in a name", "{{{{a}}}}", ""},
      {"inner value picks the name", "{{x{{a}}c}}", "inner first"},
      {"two inner values", "{{{{a}}{{b}}}}", ""},
      {"map path", "{{map:k}}", "deep"},
      {"unclosed value is kept as text", "ab{{a}}c{{ d", "abAc{{ d"},
      {"unclosed at the very end", "x{{", "x{{"},
      {"default filter escapes", "{{lt}}", "&lt;b&gt;&amp;&#39;&quot; "},
      {"empty filter word is the default", "{{!lt}}", "&lt;b&gt;&amp;&#39;&quot; "},
      {"unknown filter is the default", "{{bold!lt}}", "&lt;b&gt;&amp;&#39;&quot; "},
      {"html passes raw", "{{html!lt}}", "<b>&'\"\x01"},
      {"textarea", "{{textarea!ml}}", "one\ntwo\nthree x"},
      {"jssl", "{{jssl!js}}", "a\\u000ab \\u0022\\u003c/\\u005c"},
      {"url", "{{url!path}}", "/a%20b/%C3%BC"},
      {"urlseg", "{{urlseg!path}}", "%2Fa%20b%2F%C3%BC"},
      {"urldec", "{{urldec!enc}}", "a b"},
      {"number", "{{num}}", "5"},
      {"expand renders values only", "{{expand!tpl}}", "[A<!--nop-->]"},
      {"process renders fully", "{{process!tpl}}", "[A]"},
      {"values are data", "{{html!directives}}", "<!--include page--> {{a}} {{"},
      {"CR LF becomes LF, tab stays, control dropped", "a\r\nb\tc\x01", "a\nb\tc"},
      {"clean mode", "<!--clean_start-->x   \n\n\n  y\n", "x\n  y\n"},
      {"clean mode drops a leading line feed", "<!--clean_start-->\n\nx", "x"},
      {"clean mode ends", "<!--clean_start-->a \n<!--clean_end-->b \n", "a\nb \n"},
      {"nop", "a<!--nop-->b<!--nop anything {{a}}-->c", "abc"},
      {"other comments are copied", "<!-- note --><!--includex-->", "<!-- note --><!--includex-->"},
      {"include", "[<!--include page-->]", "[PA]"},
      {"include unknown", "[<!--include none-->]", "[]"},
      {"include_escaped", "<!--include_escaped lt-->", "&lt;x&gt;&amp; \t\n"},
      {"set", "<!--set s= 5 -->{{s}}", "5"},
      {"set keeps the blank before =", "<!--set t =7-->{{t }}|{{t}}", "7|"},
      {"set empty", "<!--set a=-->[{{a}}]", "[]"},
      {"set_multiline", "<!--set_multiline_start m--> {{a}}\n <!--set_multiline_end m-->{{html!m}}", "{{a}}"},
      {"set_processed", "<!--set_processed_start m--> {{a}} <!--set_processed_end m-->{{m}}", "A"},
      {"missing end marker runs to the end", "<!--set_multiline_start m-->rest", ""},
      {"missing --> takes the rest as argument", "a<!--include page", "aPA"},
      {"missing --> after a word", "a<!--set x", "a"},
      {"empty text", "", ""},
      {"garbage date", "{{time!b}}", ""},
  };
  for (bool async : {false, true}) {
    for (const Case& c : cases) {
      TestPage page;
      page.asyncLookUps = async;
      Fill(page);
      EXPECT_EQ(page.Render(c.text), c.expected) << c.name << (async ? " (async)" : "");
    }
  }
}

TEST(TemplateProcessorTest, ValuesOnlyForm) {
  TestPage page;
  Fill(page);
  const Case cases[] = {
      {"directives and bytes copied", "<!--cond_else x-->\r{{a}}\x01", "<!--cond_else x-->\rA\x01"},
      {"no escaping by default", "{{lt}}", "<b>&'\"\x01"},
      {"html is not a filter here", "{{html!lt}}", "<b>&'\"\x01"},
      {"url", "{{url!path}}", "/a%20b/%C3%BC"},
      {"unclosed", "a{{b", "a{{b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page.Render(c.text, TemplateMode::ValuesOnly), c.expected) << c.name;
  }
}

TEST(TemplateProcessorTest, TimeFilters) {
  TestPage page;
  page.vars->SetByName("s65", Value(uint32_t(65)));
  page.vars->SetByName("s90061", Value("90061"));
  page.vars->SetByName("h", Value(uint64_t(3600)));
  page.vars->SetByName("h1", Value(int64_t(3601)));
  page.vars->SetByName("date", Value("Tue, 03 Jul 2001 06:00:00 GMT"));
  page.vars->SetByName("zero", Value(int32_t(0)));
  EXPECT_EQ(page.Render("{{span!s65}}|{{span!s90061}}"), "1:05|1d 01:01:01");
  EXPECT_EQ(page.Render("{{spanshort!h}}|{{spanshort!s65}}"), "1h 0m 0s|1m 5s");
  EXPECT_EQ(page.Render("{{spanlong!h1}}"), "1 hour 0 minutes 1 second");
  EXPECT_EQ(page.Render("[{{time!zero}}{{span!zero}}{{since!zero}}]"), "[]");
  EXPECT_FALSE(page.Render("{{time!date}}").empty());
  EXPECT_NE(page.Render("{{stime!date}}").find(" ago"), std::string::npos);
}

}  // namespace
}  // namespace bh::test
