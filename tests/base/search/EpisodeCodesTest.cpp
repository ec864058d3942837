#include "base/search/EpisodeCodes.h"

#include <gtest/gtest.h>

#include "base/search/SearchText.h"

namespace bh {
namespace {

constexpr uint32_t Code(uint32_t season, uint32_t episode) { return season * 65536 + episode; }
constexpr uint32_t Date(uint32_t y, uint32_t m, uint32_t d) { return y * 65536 + m * 256 + d; }

TEST(EpisodeCodes, ParseWords) {
  struct Case {
    const char* word;
    uint32_t code;
  } cases[] = {
      {"S01E02", Code(1, 2)},   {"s1e123", Code(1, 123)}, {"10x05", Code(10, 5)}, {"S00E07", 7},
      {"1X2", Code(1, 2)},      {"S123E01", kNoEpisode},  {"S1E1234", kNoEpisode}, {"SE01", kNoEpisode},
      {"S01E", kNoEpisode},     {"S01E02x", kNoEpisode},  {"S02E10E11", kNoEpisode}, {"x05", kNoEpisode},
      {"123x4", kNoEpisode},    {"", kNoEpisode},         {"S01", kNoEpisode},      {"E01", kNoEpisode},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseEpisodeCode(c.word), c.code) << c.word;
}

TEST(EpisodeCodes, FindInTitles) {
  ByteRange range;
  EXPECT_EQ(FindEpisode(SearchText("Show Name S02E10 720p"), &range), Code(2, 10));
  EXPECT_EQ(range, (ByteRange{10, 16}));
  EXPECT_EQ(FindEpisode(SearchText("Show S02E10E11 then 3x04")), Code(3, 4));
  EXPECT_EQ(FindEpisode(SearchText("Show S02E10E11")), kNoEpisode);
  EXPECT_EQ(FindEpisode(SearchText("")), kNoEpisode);
  EXPECT_EQ(FindEpisode(SearchText("Title - 05")), kNoEpisode);  // no season, no code
}

TEST(EpisodeCodes, FindDates) {
  struct Case {
    const char* text;
    uint32_t date;
  } cases[] = {
      {"News 2021-05-10", Date(2021, 5, 10)},
      {"10 May 2021", kNoEpisode},
      {"2021.05.10", kNoEpisode},            // one word of ten bytes
      {"2021-5-10", kNoEpisode},             // 10 becomes the month, no day follows
      {"2021-5-10 and 07", Date(2021, 10, 7)},
      {"Show 2021 02 31", Date(2021, 2, 31)},
      {"1899 05 10", kNoEpisode},
      {"2201 05 10", kNoEpisode},
      {"2021 00 05 00 10", Date(2021, 5, 10)},  // 0 is neither month nor day
      {"2021 12 10th", Date(2021, 12, 10)},
      {"2021 12 1st", Date(2021, 12, 1)},
      {"2021 1999 05 10", Date(2021, 5, 10)},  // a later year changes nothing
      {"", kNoEpisode},
  };
  for (const Case& c : cases) EXPECT_EQ(FindDate(SearchText(c.text)), c.date) << c.text;
  ByteRange range;
  EXPECT_EQ(FindDate(SearchText("On 2020 x 12 25th!"), &range), Date(2020, 12, 25));
  EXPECT_EQ(range, (ByteRange{3, 17}));
}

TEST(EpisodeCodes, Formatting) {
  EXPECT_EQ(FormatEpisodeCode(Code(1, 2)), "S01E02");
  EXPECT_EQ(FormatEpisodeCode(Code(10, 12)), "S10E12");
  EXPECT_EQ(FormatEpisodeCode(Code(1, 123)), "S01E123");
  EXPECT_EQ(FormatEpisodeCode(7), "7");
  EXPECT_EQ(FormatDate(Date(2021, 5, 10)), "2021 5 10");
}

}  // namespace
}  // namespace bh
