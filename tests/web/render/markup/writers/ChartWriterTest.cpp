// The SVG bar chart: scale steps, the all-zero series, bar geometry, the
// time axis labels, and the graph element's box around the chart.
#include <cstdlib>
#include <ctime>

#include "tests/web/render/markup/writers/WriterTestSupport.h"
#include "web/render/markup/writers/ChartWriter.h"

namespace bh {
namespace {

using test::MarkupTestPage;

PropertyMap Series(uint64_t time, uint32_t interval, UInt32List samples) {
  PropertyMap m;
  m.SetById(HashName("time"), Value(time));
  m.SetById(HashName("interval"), Value(interval));
  m.SetById(HashName("samples"), Value(std::move(samples)));
  return m;
}

size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text of the last value label (the scale's top).
std::string TopLabel(const std::string& svg) {
  const size_t end = svg.rfind("</text>");
  const size_t start = svg.rfind('>', end) + 1;
  return svg.substr(start, end - start);
}

TEST(ChartWriterTest, ScaleRunsInStepsOfOneTwoOrFive) {
  const struct {
    uint32_t max;
    size_t bands;
    const char* top;
  } table[] = {{7, 8, "7"}, {14, 8, "14"}, {35, 8, "35"}, {100, 11, "100"}, {1, 11, "1"}, {19, 11, "20"}};
  for (const auto& row : table) {
    // Interval 0: no time axis, so the last label is the scale's.
    const std::string svg = WriteSvgBarChart(Series(0, 0, {row.max, 0}));
    EXPECT_EQ(Count(svg, "<rect x=\"20\" width=\"1020\""), row.bands) << row.max;
    EXPECT_EQ(TopLabel(svg), row.top) << row.max;
    EXPECT_EQ(Count(svg, ">0</text>"), 0u) << "no label 0";
    EXPECT_NE(svg.find("y=\"20\" height=\""), std::string::npos) << "the top band reaches the plot's top";
  }
}

TEST(ChartWriterTest, AllZeroOrNoSamplesDrawAnEmptyChart) {
  for (const PropertyMap& series : {Series(100000, 60, {0, 0, 0}), Series(100000, 60, {}), PropertyMap()}) {
    const std::string svg = WriteSvgBarChart(series);
    EXPECT_TRUE(svg.starts_with("<svg viewBox=\"0 0 1100 350\" preserveAspectRatio=\"none\">\n<g>\n"
                                "<rect x=\"0\" width=\"1100\" y=\"0\" height=\"350\" fill=\"black\" />\n"));
    EXPECT_TRUE(svg.ends_with("\n</g></svg>\n"));
    EXPECT_EQ(Count(svg, "<rect"), 1u) << svg;
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
  }
}

TEST(ChartWriterTest, BarsRunOldestToNewest) {
  // Newest first in the series: the 10 is drawn at the right-hand end.
  const std::string svg = WriteSvgBarChart(Series(0, 0, {10, 5}));
  EXPECT_NE(svg.find("<rect x=\"116.9\" y=\"173\" width=\"316.2\" height=\"152\" "
                     "style=\"fill:rgb(65,185,189);stroke-width:1;stroke:rgb(130,155,210);\"/>"
                     "<rect x=\"626.9\" y=\"20\" width=\"316.2\" height=\"305\""),
            std::string::npos)
      << svg;
  // A thousand slots are narrower than 5 units: every bar fills its slot.
  const std::string dense = WriteSvgBarChart(Series(0, 0, UInt32List(1000, 3)));
  EXPECT_EQ(Count(dense, "width=\"1.02\" height=\"305\""), 1000u);
  EXPECT_NE(dense.find("<rect x=\"1038.98\" y=\"20\""), std::string::npos);
}

class LocalZoneUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz, hadZone_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::string saved_;
  bool hadZone_ = false;
};

TEST_F(LocalZoneUtc, TimeAxisLabels) {
  constexpr uint64_t kMidnight = 86400ull * 20000;
  // A day of hours ending one hour after midnight: labels every second
  // hour, and the marked date label at midnight; never at the first slot.
  const std::string day = WriteSvgBarChart(Series(kMidnight + 3600, 3600, UInt32List(24, 1)));
  EXPECT_EQ(Count(day, "text-anchor=\"middle\""), 12u);
  EXPECT_EQ(Count(day, "text-anchor=\"middle\" fill=\"yellow\""), 1u);
  EXPECT_EQ(Count(day, "stroke:yellow;"), 1u);
  // Twelve minutes ending at a full hour: a label at every slot but the
  // first; the full hour is not among them (it is the end), 11 unmarked.
  const std::string minutes = WriteSvgBarChart(Series(kMidnight + 7200, 60, UInt32List(12, 2)));
  EXPECT_EQ(Count(minutes, "text-anchor=\"middle\" fill=\"white\""), 11u);
  // Twelve minutes across a full hour: that label is marked.
  const std::string across = WriteSvgBarChart(Series(kMidnight + 7200 + 300, 60, UInt32List(12, 2)));
  EXPECT_EQ(Count(across, "text-anchor=\"middle\" fill=\"yellow\""), 1u);
  // A series that would start before 1970 has no time axis.
  EXPECT_EQ(Count(WriteSvgBarChart(Series(100, 60, {1, 1})), "text-anchor"), 0u);
}

class GraphBlockTest : public test::MarkupWriterTest {};

TEST_F(GraphBlockTest, ChartInAMediaBox) {
  const std::string chart = WriteSvgBarChart(Series(0, 0, {4}));
  const auto setup = [](MarkupTestPage& page) { page.values["hits"] = Value(Series(0, 0, {4})); };
  ExpectTable(
      {
          {"[graph graph=hits/]",
           ("\n<div class=\"img img_center\"><div class=\"imginner imgframe\">\n\n<div><div "
            "style=\"max-width:40em;\">" + chart + "</div></div></div></div>\n").c_str()},
          {"[graph graph=hits style=inline width=300 comment=\"<b>\"/]",
           ("<div class=\"img img_inline\"><div class=\"imginner\">\n<div><div style=\"max-width:300px;\">" + chart +
            "</div></div></div></div>").c_str()},
          {"[graph graph=hits comment=\"<b>\"/]",
           ("\n<div class=\"img img_center\"><div class=\"imginner imgframe\">\n\n<div><div "
            "style=\"max-width:40em;\">" + chart + "</div></div><div class=\"imgcomment\" style=\"max-width:40em;\">"
            "<div class=\"imgcomment_inner\">&lt;b&gt;</div></div></div></div>\n").c_str()},
          {"[graph graph=\"\"/]x", "x"},
          {"[graph graph=hits hide=1/]x", "x"},
          // An answer that is not a series draws the empty chart.
          {"[graph graph=nothing style=inline/]",
           ("<div class=\"img img_inline\"><div class=\"imginner\">\n<div><div style=\"\">" +
            WriteSvgBarChart(PropertyMap()) + "</div></div></div></div>").c_str()},
      },
      setup);
}

}  // namespace
}  // namespace bh
