// Form controls: what is read from the element, the order in which its
// texts are rendered, and the look-up of check and radio boxes.
#include <gtest/gtest.h>

#include "tests/web/render/markup/MarkupTestPage.h"
#include "web/render/markup/MarkupFormControls.h"

namespace bh {
namespace {

using test::Answers;
using test::MarkupTestPage;
using test::SiteTree;

std::string Describe(const FormControl& c) {
  std::string d = "name=" + c.name + " id=" + c.id + " class=" + c.cls + " value=" + c.value + " checked=" +
                  c.checked + " body=" + c.body + " looked=" + c.lookedUp + " style=" + c.style + " accept=" +
                  c.accept + " max=" + c.maxlength + " label=" + c.label;
  for (auto [flag, on] : {std::pair{"auto", c.autoChecked}, {"focus", c.autofocus}, {"password", c.password},
                          {"multiple", c.multiple}, {"submit", c.submit}, {"disabled", c.disabled}}) {
    if (on) d += std::string(" +") + flag;
  }
  return d;
}

class MarkupFormControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMarkupFormControlWriter([this](const MarkupRendererPtr& self, FormControl control) {
      written.push_back(Describe(control));
      RenderMarkup(self);
    });
  }
  void TearDown() override { SetMarkupFormControlWriter(nullptr); }

  SiteTree tree;
  std::vector<std::string> written;
};

TEST_F(MarkupFormControlTest, RecordsAndRenderingOrder) {
  const struct {
    const char* markup;
    const char* record;
    std::vector<std::string> expanded;
  } cases[] = {
      {"[checkbox name={{n}} id=i class=c checked=auto value=red]",
       "name=colour id=i class=c value=red checked= body= looked=red style= accept= max= label= +auto",
       {"{{n}}", "i", "c", "", "red"}},
      {"[radiobox name=r checked=1 autofocus=yes]",
       "name=r id= class= value= checked=1 body= looked= style= accept= max= label=",
       {"r", "", "", "1", ""}},
      {"[hidden name=h class=c value=v]", "name=h id= class=c value=v checked= body= looked= style= accept= max= label=",
       {"h", "", "v"}},
      {"[editbox name=e width=10 height=\"2em;x:y\" maxlength=5 password=1 autofocus=2 hide]",
       "name=e id= class= value= checked= body= looked= style=width:10em;height:2em_x_y;display:none; accept= max=5 label= "
       "+focus +password",
       {"e", "", "", ""}},
      {"[filesel accept=\" image/*,.png;x \" multisel=1 show=0]",
       "name= id= class= value= checked= body= looked= style=display:none; accept=image/*,.png_x max= label= +multiple",
       {"", "", ""}},
      {"[combobox name=c]a|{{n}}[/combobox]",
       "name=c id= class= value= checked= body=a|colour looked= style= accept= max= label=", {"c", "", "", "a|{{n}}", ""}},
      {"[textbox name=t]\ntext[/textbox]", "name=t id= class= value= checked= body=\ntext looked= style= accept= max= label=",
       {"t", "", "", "\ntext"}},
      {"[button submit=1][/button]", "name= id= class= value= checked= body= looked= style= accept= max= label=Submit +submit",
       {"", "", ""}},
      {"[button label=\"  Go now \"]x[/button]",
       "name= id= class= value= checked= body= looked= style= accept= max= label=Go now", {"", "", ""}},
      {"[button submit=0]x\ny[/button]", "name= id= class= value= checked= body= looked= style= accept= max= label=x",
       {"", "", ""}},
      {"[progress disabled=1]{{n}}[/progress]",
       "name= id= class= value= checked= body={{n}} looked= style= accept= max= label= +disabled", {"", "", ""}},
  };
  for (Answers answers : {Answers::AtOnce, Answers::Later}) {
    for (const auto& c : cases) {
      MarkupTestPage page(answers);
      page.values["n"] = Value("colour");
      page.values["colour"] = Value("red");
      written.clear();
      page.Render(c.markup, tree.page.Get());
      ASSERT_EQ(written.size(), 1u) << c.markup;
      EXPECT_EQ(written[0], c.record) << c.markup;
      EXPECT_EQ(page.expanded, c.expanded) << c.markup;
    }
  }
}

TEST_F(MarkupFormControlTest, CheckboxLooksUpTheRenderedName) {
  MarkupTestPage page;
  page.values["n"] = Value("colour");
  page.values["colour"] = Value(int32_t{5});
  page.Render("[checkbox name={{n}} checked=auto value=5/]", tree.page.Get());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("looked= "), std::string::npos) << "only a text value compares";
  EXPECT_NE(std::find(page.asked.begin(), page.asked.end(), "colour"), page.asked.end());
}

}  // namespace
}  // namespace bh
