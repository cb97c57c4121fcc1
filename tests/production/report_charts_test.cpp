#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "chart_svg.h"
#include "report_charts.h"
#include "xml_characters.h"

namespace quorvel::production {
namespace {

ChipRecord Chip(const std::string& time, const std::string& port, ChipResultState state, double seconds,
                const std::string& message = {}) {
  ChipRecord record;
  record.host = "line1";
  record.result.time = time;
  record.result.port = port;
  record.result.state = state;
  record.result.seconds = seconds;
  record.result.message = message;
  return record;
}

// Two hours of a line: SIM1 good, SIM2 with two kinds of failure and a chip stopped.
std::vector<ChipRecord> Line() {
  using S = ChipResultState;
  // Six of the eight records are decided, three passed and three failed; the stopped and the taken
  // one must stay out of yields and times. Changing a record shifts the expected numbers in
  // several tests.
  return {
      Chip("2026-12-22T06:10:00Z", "SIM1", S::Passed, 3.1),
      Chip("2026-12-22T06:20:00Z", "SIM2", S::Failed, 0.4, "Could not write"),
      Chip("2026-12-22T06:30:00Z", "SIM1", S::Passed, 3.2),
      Chip("2026-12-22T06:40:00Z", "SIM2", S::Stopped, 1.0, "Interrupted before write block 3 of 256"),
      Chip("2026-12-22T07:05:00Z", "SIM2", S::Failed, 2.9, "Verify fail"),
      Chip("2026-12-22T07:10:00Z", "SIM2", S::Failed, 0.5, "Could not write"),
      Chip("2026-12-22T07:20:00Z", "SIM1", S::Passed, 3.0),
      Chip("2026-12-22T07:30:00Z", "SIM2", S::Taken, 0),
  };
}

// Returns a reference into the given list, so the caller must keep that list in a variable while
// using the chart. A missing name throws, which fails the test.
const ReportChart& Named(const std::vector<ReportChart>& charts, const std::string& name) {
  for (const ReportChart& chart : charts)
    if (chart.name == name) return chart;
  throw std::runtime_error("no chart " + name);
}

TEST(ReportCharts, YieldPerHourAndPerUnitLeaveStoppedChipsApart) {
  const auto charts = BuildReportCharts(Line());
  const ReportChart& hours = Named(charts, "yield-per-hour");
  ASSERT_EQ(hours.categories, (std::vector<std::string>{"12-22 06h", "12-22 07h"}));
  EXPECT_NEAR(hours.values[0], 100.0 * 2 / 3, 1e-9);  // the stopped chip of 06h counts nowhere
  EXPECT_NEAR(hours.values[1], 100.0 * 1 / 3, 1e-9);
  EXPECT_EQ(hours.yMax, 100);
  const ReportChart& units = Named(charts, "yield-per-unit");
  ASSERT_EQ(units.categories, (std::vector<std::string>{"SIM1", "SIM2"}));  // one station: its ports
  EXPECT_EQ(units.values, (std::vector<double>{100, 0}));
  // Turning the last record, the taken one, into a pass on a second host makes port names
  // ambiguous, so every label then gains its host, even for line1.
  std::vector<ChipRecord> shared = Line();
  shared.back().host = "line2";
  shared.back().result.state = ChipResultState::Passed;
  const auto sharedCharts = BuildReportCharts(shared);
  EXPECT_EQ(Named(sharedCharts, "yield-per-unit").categories,
            (std::vector<std::string>{"line1 SIM1", "line1 SIM2", "line2 SIM2"}));
}

// A chip the image does not fit (failed, of kind file) lowers no yield and is no failure.
TEST(ReportCharts, AChipTheImageDoesNotFitIsInNoYieldNorAmongTheFailures) {
  std::vector<ChipRecord> records = Line();
  records.push_back(Chip("2026-12-22T06:50:00Z", "SIM1", ChipResultState::Failed, 0.1,
                         "image.hex holds 256 blocks of data, but the CY8C22213 has only 32: nothing was erased"));
  records.back().result.kind = OutcomeKind::File;
  const auto charts = BuildReportCharts(records);
  EXPECT_NEAR(Named(charts, "yield-per-hour").values[0], 100.0 * 2 / 3, 1e-9);
  EXPECT_EQ(Named(charts, "yield-per-unit").values, (std::vector<double>{100, 0}));
  EXPECT_EQ(Named(charts, "failures-by-message").categories,
            (std::vector<std::string>{"Could not write", "Verify fail"}));
}

TEST(ReportCharts, FailuresAreAParetoChartMostFrequentFirst) {
  const auto charts = BuildReportCharts(Line());
  const ReportChart& failures = Named(charts, "failures-by-message");
  EXPECT_EQ(failures.categories, (std::vector<std::string>{"Could not write", "Verify fail"}));
  EXPECT_EQ(failures.values, (std::vector<double>{2, 1}));
  ASSERT_EQ(failures.cumulative.size(), 2u);
  EXPECT_NEAR(failures.cumulative[0], 100.0 * 2 / 3, 1e-9);
  EXPECT_NEAR(failures.cumulative[1], 100.0, 1e-9);
  // The scale follows the largest single count, 2, not the total of 3.
  EXPECT_EQ(failures.yMax, 2);
}

// Every chip that passed or failed falls in one bin; the bins are of a width a reader takes in.
TEST(ReportCharts, TimePerChipIsAHistogramOfTheDecidedChips) {
  const auto charts = BuildReportCharts(Line());
  const ReportChart& times = Named(charts, "time-per-chip");
  EXPECT_EQ(std::accumulate(times.values.begin(), times.values.end(), 0.0), 6);
  ASSERT_FALSE(times.categories.empty());
  // A bin includes its lower edge and excludes its upper one: the 0.5 s chip falls in the second
  // bin, leaving only 0.4 s here, and 3.0 s opens the last.
  EXPECT_EQ(times.categories.front(), "0-0.5");
  EXPECT_EQ(times.values.front(), 1);  // 0.4 s
  EXPECT_EQ(times.categories.back(), "3-3.5");
  EXPECT_EQ(times.values.back(), 3);  // 3.0, 3.1 and 3.2 s
  EXPECT_EQ(times.yMax, 3);
  EXPECT_NE(times.note.find("bins of 0.5 s"), std::string::npos) << times.note;
}

TEST(ReportCharts, NoRecordsGiveFourEmptyPicturesThatSaySo) {
  const auto charts = BuildReportCharts({});
  ASSERT_EQ(charts.size(), 4u);
  for (const ReportChart& chart : charts) {
    EXPECT_TRUE(chart.Empty()) << chart.name;
    EXPECT_FALSE(chart.note.empty()) << chart.name;
    // The raw note is searched for, so this holds only while the note has no character that
    // escaping changes.
    EXPECT_NE(ChartSvg(chart).find(chart.note), std::string::npos) << chart.name;
  }
}

// A bar per category, and a message (outside text) that cannot break the document.
TEST(ChartSvg, DrawsABarPerCategoryAndEscapesTheTexts) {
  std::vector<ChipRecord> records = Line();
  records.push_back(Chip("2026-12-22T07:40:00Z", "SIM3", ChipResultState::Failed, 1, "<script>&\"x\"</script>"));
  const auto charts = BuildReportCharts(records);
  const ReportChart& failures = Named(charts, "failures-by-message");
  const std::string svg = ChartSvg(failures);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  std::size_t bars = 0;
  // Bars are counted by their opening text, here three for three messages; another rectangle
  // written with x first would be counted too.
  for (std::size_t at = svg.find("<rect x="); at != std::string::npos; at = svg.find("<rect x=", at + 1)) ++bars;
  EXPECT_EQ(bars, failures.values.size());
  EXPECT_EQ(svg.find("<script>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;&amp;&quot;x&quot;"), std::string::npos);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);  // the Pareto line
}

// A port, host or message from the records holds whatever it held: each picture names it as
// the text report does, and stays a document an XML parser takes.
TEST(ChartSvg, NamesFromTheRecordsReadAsInTheTextReportAndKeepTheXmlValid) {
  std::vector<ChipRecord> records = Line();
  records.push_back(
      Chip("2026-12-22T07:40:00Z", "SIM\x1b[2J", ChipResultState::Failed, 1, "Could not open /line/\x01\xff\xfe.hex"));
  records.back().host = "line\x7f";  // a second host: the units are named with theirs
  const auto charts = BuildReportCharts(records);
  const auto& units = Named(charts, "yield-per-unit").categories;
  EXPECT_NE(std::find(units.begin(), units.end(), "line\\x7f SIM\\x1b[2J"), units.end());
  const auto& messages = Named(charts, "failures-by-message").categories;
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Could not open /line/\\x01\\xff\\xfe.hex"), messages.end());
  for (const ReportChart& chart : charts) {
    const std::string svg = ChartSvg(chart);
    const std::size_t refused = testing::FirstByteXmlRefuses(svg);
    EXPECT_EQ(refused, std::string::npos) << chart.name << ": " << svg.substr(refused == std::string::npos ? 0 : refused, 40);
  }
  EXPECT_NE(ChartSvg(Named(charts, "failures-by-message")).find("<title>Could not open /line/\\x01\\xff\\xfe.hex: 1</title>"),
            std::string::npos);
}

// Each <text> of a picture: its attributes, what it shows and the title it carries, if any.
struct SvgText {
  std::string attributes, shown, title;
};
std::vector<SvgText> TextsOf(const std::string& svg) {
  std::vector<SvgText> texts;
  for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
    const std::size_t open = svg.find('>', at), close = svg.find("</text>", at);
    const std::string inside = svg.substr(open + 1, close - open - 1);
    const std::size_t title = inside.find("<title>");
    texts.push_back({svg.substr(at + 5, open - at - 5), inside.substr(0, title),
                     title == std::string::npos ? "" : inside.substr(title + 7, inside.find("</title>") - title - 7)});
  }
  return texts;
}

// The numbers of one attribute of each element that starts with `element`, in order.
std::vector<double> Attributes(const std::string& svg, const std::string& element, const std::string& name) {
  std::vector<double> values;
  for (std::size_t at = svg.find(element); at != std::string::npos; at = svg.find(element, at + 1)) {
    const std::size_t value = svg.find(" " + name + "=\"", at);
    if (value < svg.find('>', at)) values.push_back(std::stod(svg.substr(value + name.size() + 3)));
  }
  return values;
}

double Attribute(const std::string& attributes, const std::string& name) {
  const std::vector<double> values = Attributes("<" + attributes, "<", name);
  return values.empty() ? -1 : values.front();
}

// Sixty-four units named by their adapters: every label under its bar stands upright at a
// size a line apart from its neighbours', and one cut short carries its whole name as its title.
TEST(ChartSvg, EveryUnitOfALongLineKeepsAReadableLabel) {
  std::vector<ChipRecord> records;
  for (int unit = 1; unit <= 64; ++unit)
    records.push_back(Chip("2026-12-22T06:10:00Z", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + std::to_string(unit),
                           ChipResultState::Passed, 3));
  const auto charts = BuildReportCharts(records);
  const ReportChart& units = Named(charts, "yield-per-unit");
  ASSERT_EQ(units.categories.size(), 64u);
  const int width = 800;
  std::size_t labelled = 0;
  for (const SvgText& text : TextsOf(ChartSvg(units, width))) {
    if (text.attributes.find("rotate(") == std::string::npos || text.shown == units.yLabel) continue;
    ++labelled;
    EXPECT_NE(text.attributes.find("rotate(-90 "), std::string::npos) << text.shown;
    const double size = Attribute(text.attributes, "font-size");
    EXPECT_GE(size, 6) << text.shown;
    EXPECT_LE(size, (width - 64 - 24) / 64.0) << text.shown;  // no wider than its bar's room
    ASSERT_FALSE(text.title.empty()) << text.shown;
    EXPECT_NE(std::find(units.categories.begin(), units.categories.end(), text.title), units.categories.end())
        << text.title;
    EXPECT_EQ(text.title.rfind(text.shown.substr(0, text.shown.size() - 3), 0), 0u) << text.shown;
  }
  EXPECT_EQ(labelled, 64u);
}

// The Pareto's tallest bar and its line's last point stand under the top of the plot, and its
// share has an axis title of its own.
TEST(ChartSvg, TheParetoHasHeadroomAndItsShareAxisATitle) {
  const auto charts = BuildReportCharts(Line());
  const ReportChart& failures = Named(charts, "failures-by-message");
  const std::string svg = ChartSvg(failures);
  const double plotTop = 44;
  for (const double y : Attributes(svg, "<rect x=", "y")) EXPECT_GT(y, plotTop + 10);
  for (const double y : Attributes(svg, "<circle ", "cy")) EXPECT_GT(y, plotTop + 10);
  const auto texts = TextsOf(svg);
  EXPECT_NE(std::find_if(texts.begin(), texts.end(), [&](const SvgText& text) { return text.shown == failures.shareLabel; }),
            texts.end());
  EXPECT_FALSE(failures.shareLabel.empty());
}

}  // namespace
}  // namespace quorvel::production
