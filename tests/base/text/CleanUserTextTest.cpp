#include "base/text/CleanUserText.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(CleanUserText, Cases) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string("a\0b", 3), "a_b"},
      {"\t\x0C", "\t_"},
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"a\rb", "a\nb"},
      {"a\r\rb", "a\n\nb"},
      {"\r\n\r", "\n\n"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xC3", "_"},
      {"\xC3 x", "_ x"},
      {"\xC0\x80", "__"},
      {"\xED\xA0\x80", "___"},
      {"\xF4\x90\x80\x80", "____"},
      {"\x7F\xC2\x85", "\x7F\xC2\x85"},
      {"\x1B[31mred", "_[31mred"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanUserText(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace bh
