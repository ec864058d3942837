#pragma once
// A fixture with every element writer installed and a table runner that
// renders each case with answers given at once and given later.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "tests/web/render/markup/MarkupTestPage.h"
#include "web/render/markup/writers/MarkupWriters.h"

namespace bh::test {

struct WriterCase {
  const char* markup;
  const char* html;
};

class MarkupWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallMarkupWriters(); }
  void TearDown() override { UninstallMarkupWriters(); }

  // Sets up a page before it renders (values, link policy).
  using PageSetup = std::function<void(MarkupTestPage&)>;

  // `atOnceOnly`: the cases need answers the writers take only when given
  // during their request.
  void ExpectTable(const std::vector<WriterCase>& cases, const PageSetup& setup = nullptr,
                   std::vector<std::string> path = {"docs", "intro"}, MarkupTagPolicy policy = nullptr,
                   bool atOnceOnly = false) {
    for (Answers answers : {Answers::AtOnce, Answers::Later}) {
      if (atOnceOnly && answers == Answers::Later) continue;
      for (const WriterCase& c : cases) {
        MarkupTestPage page(answers);
        if (setup) setup(page);
        EXPECT_EQ(page.Render(c.markup, tree.page.Get(), policy, nullptr, path), c.html)
            << c.markup << (answers == Answers::Later ? " (later)" : " (at once)");
      }
    }
  }

  // One render with answers at once; the page is kept for its records.
  std::string RenderOnce(MarkupTestPage& page, std::string_view markup,
                         std::vector<std::string> path = {"docs", "intro"}) {
    return page.Render(markup, tree.page.Get(), nullptr, nullptr, std::move(path));
  }

  SiteTree tree;
};

// The value set under `name` last, or Absent.
inline Value LastSet(const MarkupTestPage& page, std::string_view name) {
  for (auto it = page.set.rbegin(); it != page.set.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return Value(ValueType::Absent);
}

}  // namespace bh::test
