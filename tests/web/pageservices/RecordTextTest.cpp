// Record texts and name-value lines.
#include <gtest/gtest.h>

#include "web/pageservices/RecordText.h"

namespace bh {
namespace {

TEST(RecordTextTest, HeaderAndBody) {
  PropertyMap map = ParseRecordText("a: 1\r\nb:two \r\n\r\n  body\r\n\r\nmore  \r\n");
  EXPECT_EQ(map.GetByName("a"), Value("1"));
  EXPECT_EQ(map.GetByName("b"), Value("two"));
  EXPECT_EQ(map.GetByName("content"), Value("body\r\n\r\nmore"));

  EXPECT_FALSE(ParseRecordText("a: 1\n\n").FindByName("content")) << "the blank line is the last line";
  EXPECT_EQ(ParseRecordText("a: 1\n\n \n").GetByName("content"), Value(""));
  EXPECT_FALSE(ParseRecordText("a: 1").FindByName("content"));
}

TEST(RecordTextTest, LinesAndColons) {
  const struct {
    const char* text;
    const char* key;
    const char* recordValue;  // nullptr: absent
    const char* linesValue;
  } table[] = {
      {"plain\n", "plain", "", ""},
      {":v\n", "", "v", nullptr},
      {"k: a:b\n", "k", "a:b", "a:b"},
      {"k: 1\rk: 2", "k", "2", "2"},
      {"\xc3\xa9: \xc3\xa9\n", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& row : table) {
    const PropertyMap recordMap = ParseRecordText(row.text);
    const PropertyMap linesMap = ParseNameValueLines(row.text);
    const Value* record = recordMap.FindByName(row.key);
    const Value* lines = linesMap.FindByName(row.key);
    ASSERT_TRUE(record) << row.text;
    EXPECT_EQ(*record, Value(row.recordValue));
    if (row.linesValue) {
      ASSERT_TRUE(lines) << row.text;
      EXPECT_EQ(*lines, Value(row.linesValue));
    } else {
      EXPECT_FALSE(lines) << row.text;
    }
  }
  PropertyMap lines = ParseNameValueLines("a: 1\n\nb: 2\n");
  EXPECT_EQ(lines.GetByName("b"), Value("2")) << "a blank line ends nothing";
  EXPECT_FALSE(lines.FindByName("content"));
}

}  // namespace
}  // namespace bh
