// The list tag and the values of its current item, and the value path
// look-up beneath them.
#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/render/markup/writers/ListWriters.h"

namespace bh {
namespace {

using test::MarkupTestPage;

class ListWritersTest : public test::MarkupWriterTest {};

Value ListItem(const char* name, const char* title) {
  PropertyMap m;
  m.SetByName("name", Value(name));
  m.SetByName("title", Value(title));
  return Value(std::move(m));
}

TEST(ValuePathTest, LookupTable) {
  PropertyMap inner;
  inner.SetByName("b", Value("B"));
  inner.SetByName("", Value("blank-inner"));
  PropertyMap item;
  item.SetByName("title", Value("T"));
  PropertyMap map;
  map.SetByName("a", Value(inner));
  map.SetByName("s", Value("str"));
  map.SetByName("items", Value(ValueList{Value("i0"), Value("i1"), Value(item)}));
  map.SetByName("", Value("blank"));
  map.SetByName("a[1]x", Value("plain"));
  const struct {
    const char* path;
    Value expected;
  } cases[] = {
      {"s", Value("str")},
      {"a:b", Value("B")},
      {"items[2]:title", Value("T")},
      {"items[0]", Value("i0")},
      {"items[x]", Value("i0")},
      {"items[]", Value("i0")},
      {"items[1][2]", Value("i0")},
      {"items[5]", Value()},
      {"s[0]", Value()},
      {"a[0]", Value()},
      {"s:b", Value()},
      {"a[1]x", Value("plain")},
      {"", Value("blank")},
      {"a:", Value("blank-inner")},
      {"a", Value(inner)},
      {"missing", Value()},
  };
  for (const auto& c : cases) EXPECT_EQ(LookupValuePath(map, c.path), c.expected) << c.path;
}

TEST(ListItemValuesTest, PositionNamesAndFields) {
  auto state = std::make_shared<ListItemState>();
  state->items = {ListItem("a", "A"), ListItem("b", ""), Value("not a map")};
  std::vector<std::string> passedOn;
  state->saved = [&passedOn](std::string_view name, TemplateValueCompletion done) {
    passedOn.emplace_back(name);
    done(Value("page"));
    return CancelCallable();
  };
  auto ask = [&](std::string_view name) {
    Value got;
    ListItemValues(state, name, [&got](Value v) { got = std::move(v); });
    return got;
  };
  const char* names[] = {"index", "rindex", "index>0", "index<1", "rindex>0", "rindex<1", "index_mod_2", "index>"};
  const std::vector<std::vector<Value>> expected = {
      {Value(0u), Value(2u), Value(0), Value(1), Value(1), Value(0), Value(0u), Value(0)},
      {Value(1u), Value(1u), Value(1), Value(0), Value(1), Value(0), Value(1u), Value(1)},
      {Value(2u), Value(0u), Value(1), Value(0), Value(0), Value(1), Value(0u), Value(1)},
  };
  for (uint32_t i = 0; i < 3; ++i) {
    state->index = i;
    for (size_t n = 0; n < std::size(names); ++n) EXPECT_EQ(ask(names[n]), expected[i][n]) << names[n] << " " << i;
    EXPECT_TRUE(ask("index_mod_0").IsEmpty());
    EXPECT_TRUE(ask("index_mod_x").IsEmpty());
  }
  EXPECT_TRUE(passedOn.empty());
  state->index = 1;
  EXPECT_EQ(ask("title"), Value(""));  // an empty field is answered
  EXPECT_EQ(ask("other"), Value("page"));
  EXPECT_EQ(passedOn, std::vector<std::string>{"other"});
}

TEST_F(ListWritersTest, ContentRepeatsPerItem) {
  auto setup = [](MarkupTestPage& page) {
    page.values["xs"] = Value(ValueList{ListItem("a", "A"), ListItem("b", "B"), ListItem("c", "C")});
    page.values["ys"] = Value(ValueList{Value("y0"), Value("y1")});
    page.values["str"] = Value("not a list");
    page.values["none"] = Value(ValueList{});
    page.values["outer"] = Value("O");
  };
  ExpectTable({
      {"[list=xs][if index=0]first [/if][if name=b]B [/if][if rindex<1]last[/if][/list]", "first B last"},
      {"[list=xs][if index_mod_2=1]odd[/if][else]-[/else][/list]", "-odd-"},
      {"[list=str]x[/list]y", "y"},
      {"[list=none]x[list=xs]z[/list][/list]y", "y"},
      {"[list=xs][if outer=O]o[/if][/list][if name]still[/if]", "ooo"},
      // Inner lists answer for their own items and pass the rest outwards.
      {"[list=xs][list=ys][if index=1][if name=c]C[/if][/if][/list][/list]", "C"},
  }, setup);
}

}  // namespace
}  // namespace bh
