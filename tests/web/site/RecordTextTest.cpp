// Record texts and name-value lines.
#include <gtest/gtest.h>

#include "web/site/LogLineTexts.h"
#include "web/site/RecordText.h"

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

TEST(RecordTextTest, FormatWritesHeadersInKeyOrderThenTheBody) {
  PropertyMap map;
  map.Set(Value("z"), Value(3u));
  map.Set(Value("a"), Value(2.5));
  map.Set(Value("content"), Value("body"));
  map.Set(Value(7u), Value("integer keys are left out"));
  map.Set(Value("m"), Value(PropertyMap()));
  map.Set(Value("n"), Value(int64_t{-4}));
  map.Set(Value("w"), Value(2.0));
  EXPECT_EQ(FormatRecordText(map), "a:2.5\nm:\nn:-4\nw:2\nz:3\n\nbody");

  EXPECT_EQ(FormatRecordText(PropertyMap()), "\n");
  PropertyMap noBody;
  noBody.Set(Value("k"), Value("v"));
  noBody.Set(Value("content"), Value(5u));  // not a string: no body
  EXPECT_EQ(FormatRecordText(noBody), "k:v\n\n");
}

TEST(RecordTextTest, FormattedRecordsParseBack) {
  PropertyMap map;
  map.Set(Value("title"), Value("A page: with colon"));
  map.Set(Value("\xc3\xa9"), Value("\xe2\x82\xac"));
  map.Set(Value("empty"), Value(""));
  map.Set(Value("content"), Value("line one\r\n\r\nline three"));
  EXPECT_EQ(ParseRecordText(FormatRecordText(map)), map);

  // An empty body does not come back.
  map.Set(Value("content"), Value(""));
  map.Erase(Value("content"));
  PropertyMap withEmpty = map;
  withEmpty.Set(Value("content"), Value(""));
  EXPECT_EQ(ParseRecordText(FormatRecordText(withEmpty)), map);
}

TEST(RecordTextTest, AcmeFailureLineText) {
  EXPECT_EQ(AcmeUpdateFailureText("example.test", "timeout", "https://acme.test/dir"),
            "ACME update for host example.test failed with error timeout at https://acme.test/dir");
}

}  // namespace
}  // namespace bh
