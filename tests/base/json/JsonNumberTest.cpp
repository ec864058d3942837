#include "base/json/JsonNumber.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "base/json/JSONParsingException.h"

namespace bh {
namespace {

struct Read {
  JsonNumber number;
  size_t stop;  // cursor offset after reading
};

Read ReadText(const std::string& text) {
  JsonCursor cursor{text.c_str(), text.c_str() + text.size()};
  const JsonNumber n = ReadJsonNumber(cursor);
  return {n, size_t(cursor.current - text.c_str())};
}

TEST(JsonNumberTest, IntegersAndDoubles) {
  struct Case {
    const char* text;
    bool integer;
    int64_t i;
    double d;
  } cases[] = {
      {"0", true, 0, 0},
      {"007", true, 7, 0},
      {"-5", true, -5, 0},
      {"9223372036854775807", true, INT64_MAX, 0},
      {"-9223372036854775808", true, INT64_MIN, 0},
      {"-0.5", false, 0, -0.5},
      {"1e3", false, 0, 1000},
      {"1E+3", false, 0, 1000},
      {"1e-3", false, 0, 0.001},
      {"2.5e2", false, 0, 250},
      {"0.1", false, 0, 0.1},
      {"5.", false, 0, 5},
      {".5", false, 0, 0.5},
      {".", false, 0, 0},
      {"1e", false, 0, 1},
      {"1e-", false, 0, 1},
      {"1e0.5", false, 0, std::sqrt(10.0)},
      {"1e400", false, 0, INFINITY},
      {"123456789012345678901234", false, 0, 1.23456789012345678901234e23},
      {"9223372036854775808", false, 0, 9223372036854775808.0},
      {"-9223372036854775809", false, 0, -9223372036854775809.0},
  };
  for (const Case& c : cases) {
    const Read r = ReadText(c.text);
    EXPECT_EQ(r.stop, std::string(c.text).size()) << c.text;
    if (c.integer) {
      ASSERT_EQ(r.number.kind, JsonNumber::Kind::Integer) << c.text;
      EXPECT_EQ(r.number.integer, c.i) << c.text;
    } else {
      ASSERT_EQ(r.number.kind, JsonNumber::Kind::Double) << c.text;
      if (std::string(c.text) == "1e0.5") EXPECT_NEAR(r.number.real, c.d, 1e-12);
      else EXPECT_EQ(r.number.real, c.d) << c.text;
    }
  }
}

TEST(JsonNumberTest, StopsBeforeTheCharacterThatEndsIt) {
  for (const char* text : {"12,", "12]", "12}", "12 ", "12\n", "12\t"}) {
    const Read r = ReadText(text);
    EXPECT_EQ(r.stop, 2u) << text;
    EXPECT_EQ(r.number.integer, 12);
  }
  // The NUL after the text ends a number that runs to its end.
  const std::string withNul("3.5\0" "9", 5);
  JsonCursor cursor{withNul.c_str(), withNul.c_str() + withNul.size()};
  EXPECT_EQ(ReadJsonNumber(cursor).real, 3.5);
  EXPECT_EQ(cursor.current, withNul.c_str() + 3);
}

TEST(JsonNumberTest, RefusesMalformedNumbers) {
  struct Case {
    const char* text;
    size_t position;
  } cases[] = {{"1.2.3", 3}, {"1e2e3", 3}, {"e5", 0}, {"12a", 2}, {"-", 1}, {"", 0}, {"1-2", 1}, {"-e1", 1},
               {"1e+-3", 3}};
  for (const Case& c : cases) {
    const std::string text = c.text;
    JsonCursor cursor{text.c_str(), text.c_str() + text.size()};
    try {
      ReadJsonNumber(cursor);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const JSONParsingException& e) {
      EXPECT_EQ(size_t(e.Position() - text.c_str()), c.position) << c.text;
    }
  }
}

}  // namespace
}  // namespace bh
