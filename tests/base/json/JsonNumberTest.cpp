#include "base/json/JsonNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/json/JSONParsingException.h"

namespace bh {
namespace {

struct Read {
  Value value;
  size_t consumed = 0;
  bool failed = false;
  size_t failedAt = 0;
};

Read ReadNumber(const std::string& text) {
  Read r;
  JsonCursor c{text.data(), text.data() + text.size()};
  try {
    ReadJsonNumber(r.value, c);
  } catch (const JSONParsingException& e) {
    r.failed = true;
    r.failedAt = static_cast<size_t>(e.Position() - text.data());
  }
  r.consumed = static_cast<size_t>(c.current - text.data());
  return r;
}

TEST(JsonNumber, Values) {
  struct {
    const char* text;
    Value value;
    size_t consumed;
  } cases[] = {
      {"0", Value(0ll), 1},
      {"007", Value(7ll), 3},
      {"-5", Value(-5ll), 2},
      {"-0.5", Value(-0.5), 4},
      {"1e3", Value(1000.0), 3},
      {"1E+3", Value(1000.0), 4},
      {"1e-3", Value(0.001), 4},
      {"2.5e2", Value(250.0), 5},
      {"1e0.5", Value(3.1622776601683795), 5},
      {"5.", Value(5.0), 2},
      {".5", Value(0.5), 2},
      {"1e", Value(1.0), 2},
      {"1e-", Value(1.0), 3},
      {"-9223372036854775808", Value(static_cast<long long>(INT64_MIN)), 20},
      {"9223372036854775807", Value(static_cast<long long>(INT64_MAX)), 19},
      {"1234567890123456789012345", Value(0ll), 25},
      {"12,", Value(12ll), 2},
      {"12]", Value(12ll), 2},
      {"12}", Value(12ll), 2},
      {"12 ", Value(12ll), 2},
      {"0.1", Value(0.1), 3},
      {"1e400", Value(HUGE_VAL), 5},
      {"-1e400", Value(-HUGE_VAL), 6},
      {"1e-400", Value(0.0), 6},
      {"123456789012345680000.0", Value(123456789012345680000.0), 23},
      {"0.00012345678901234567", Value(0.00012345678901234567), 22},
  };
  for (const auto& c : cases) {
    const Read r = ReadNumber(c.text);
    ASSERT_FALSE(r.failed) << c.text;
    EXPECT_EQ(r.value.Type(), c.value.Type()) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.consumed, c.consumed) << c.text;
  }
}

TEST(JsonNumber, Refusals) {
  struct {
    const char* text;
    size_t at;
  } cases[] = {{"1.2.3", 3}, {"1e2e3", 3}, {"e5", 0}, {"12a", 2}, {"", 0},  {"-", 1},
               {"-]", 1},    {".", 1},     {"-e1", 1}, {".e1", 1}, {"1e+-3", 3}, {"tru", 0}};
  for (const auto& c : cases) {
    const Read r = ReadNumber(c.text);
    EXPECT_TRUE(r.failed) << c.text;
    EXPECT_EQ(r.failedAt, c.at) << c.text;
    EXPECT_TRUE(r.value.IsEmpty()) << c.text;
  }
}

}  // namespace
}  // namespace bh
