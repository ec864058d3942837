// Form controls: the table of kinds and attributes, the option list, and
// what a form that sends to another site may carry.
#include "tests/web/render/markup/writers/WriterTestSupport.h"

namespace bh {
namespace {

using test::MarkupTestPage;

class FormWritersTest : public test::MarkupWriterTest {};

TEST_F(FormWritersTest, ControlTable) {
  ExpectTable({
      {"[editbox name=n value=\" v \" width=12 maxlength=0]",
       "<input type=\"text\" name=\"n\" style=\"width:12em;\" value=\"v\" maxlength=\"1\"/>"},
      {"[editbox name=p password=1 maxlength=100000 autofocus=1 width=\"1;color:red\"]",
       "<input type=\"password\" name=\"p\" style=\"width:1_color_red;\" maxlength=\"65536\" autofocus=\"autofocus\"/>"},
      {"[editbox password autofocus=true hide=0 height=12.5%]",
       "<input type=\"text\" style=\"height:12.5%;display:none;\"/>"},
      {"[searchbox name=q show=0 maxlength=abc]", "<input type=\"search\" name=\"q\" style=\"display:none;\" maxlength=\"1\"/>"},
      {"[checkbox name=c value=x checked=auto]", "<input type=\"checkbox\" name=\"c\" value=\"x\" checked=\"checked\"/>"},
      {"[checkbox name=c value=\" x \" checked=auto]", "<input type=\"checkbox\" name=\"c\" value=\"x\"/>"},
      {"[radiobox name=c value=y checked=yes id=\"a b!\" class=\"a b!\"]",
       "<input type=\"radio\" name=\"c\" id=\"a_b_\" class=\"a b_\" value=\"y\" checked=\"checked\"/>"},
      {"[checkbox name=c checked=0]", "<input type=\"checkbox\" name=\"c\"/>"},
      {"[checkbox checked=auto]", "<input type=\"checkbox\"/>"},
      {"[filesel name=f accept=image multisel=0]", "<input type=\"file\" accept=\"image/*\" name=\"f\" multiple=\"multiple\"/>"},
      {"[filesel accept=\"Image\" multisel]", "<input type=\"file\" accept=\"Image\"/>"},
      {"[filesel name=f accept=\" \"]", "<input type=\"file\" name=\"f\"/>"},
      {"[filesel accept=\".png, x;y\"]", "<input type=\"file\" accept=\".png,_x_y\"/>"},
      {"[hidden name=h class=k value={{v}}]", "<input type=\"hidden\" name=\"h\" value=\"a&quot;b\"/>"},
      {"[combobox name=s value=b]a Apple\n\n  b  \n c   Cherry pie  [/combobox]",
       "<select name=\"s\">\t<option value=\"a\">Apple</option>\n\t<option value=\"b\" selected=\"selected\">b</option>\n"
       "\t<option value=\"c\">Cherry pie</option>\n</select>"},
      {"[textbox name=t maxlength=abc]a<b\nc[/textbox]x", "<textarea name=\"t\" maxlength=\"0\">a&lt;b\nc</textarea>\nx"},
      {"[button]", "<input type=\"button\" value=\" \"/>"},
      {"[button submit]", "<input type=\"submit\" value=\"Submit\"/>"},
      {"[button=Go submit=0 label=L]", "<input type=\"button\" value=\"Go\"/>"},
      {"[button label=\" L \"]Text[/button]", "<input type=\"button\" value=\"L\"/>"},
      {"[progress name=p disabled]Load[/progress]",
       "<progress value=\"0\" max=\"100\"  name=\"p\" disabled=\"disabled\">Load</progress>"},
      {"[progress disabled=0 width=3]", "<progress value=\"0\" max=\"100\"  style=\"width:3em;\"></progress>"},
  }, [](MarkupTestPage& page) {
    page.values["c"] = Value("x");
    page.values["v"] = Value("a\"b");
  });
}

TEST_F(FormWritersTest, OptionLimits) {
  MarkupTestPage page;
  const std::string value(400, 'v');
  const std::string html = RenderOnce(page, "[combobox]" + value + " " + std::string(200, 'l') + "[/combobox]");
  EXPECT_EQ(html, "<select>\t<option value=\"" + std::string(320, 'v') + "\">" + std::string(128, 'l') +
                      "</option>\n</select>");
}

// A get form names its address in full, so what it sends may leave the
// site: it carries only texts as their author wrote them (a page value can
// be the visitor's own, such as the form key), and a password box in it has
// no name, so a password is never sent along.
TEST_F(FormWritersTest, FormsSendingElsewhereCarryNoPageValues) {
  auto setup = [](MarkupTestPage& page) { page.values["form_key"] = Value("s3cret"); };
  ExpectTable({
      {"[form get=\"http://evil.test/\"][editbox name=pw password=1/][hidden name=k value={{form_key}}/]"
       "[hidden name={{form_key}} value=1/][textbox name=t]{{form_key}}[/textbox][hidden name=w value=w/][/form]",
       "\n<div><form action=\"http://evil.test/\" method=\"get\">\n<input type=\"password\"/><input type=\"hidden\" "
       "name=\"k\"/><input type=\"hidden\" value=\"1\"/><textarea name=\"t\"></textarea>\n<input type=\"hidden\" "
       "name=\"w\" value=\"w\"/>\n</form></div>\n"},
      {"[form][editbox name=pw password=1/][hidden name=k value={{form_key}}/][/form]",
       "\n<div><form method=\"post\" enctype=\"multipart/form-data\">\n\t<input type=\"hidden\" name=\"form_key\" "
       "value=\"ep3n5shgjf3sszu3ujpd5rereynqqtdvbyf2fogkte5xe7xt4kwq\"/>\n<input type=\"password\" name=\"pw\"/><input type=\"hidden\" name=\"k\" value=\"s3cret\"/>"
       "\n</form></div>\n"},
  }, setup);
}

// A form inside a form is not opened, and its end does not end the outer
// form: the controls that follow stay in the form they were written in.
TEST_F(FormWritersTest, NestedFormsCannotEndTheOuterForm) {
  auto setup = [](MarkupTestPage& page) { page.values["form_key"] = Value("s3cret"); };
  ExpectTable({
      {"[form get=\"http://x.test/\"]a[form]b[/form]c[editbox name=n/][/form]d",
       "\n<div><form action=\"http://x.test/\" method=\"get\">\nabc<input type=\"text\" name=\"n\"/>\n</form></div>\nd"},
      {"[form get=\"http://x.test/\"]a[form get=bad]b[/form]c[/form]",
       "\n<div><form action=\"http://x.test/\" method=\"get\">\nabc\n</form></div>\n"},
  }, setup);
}

}  // namespace
}  // namespace bh
