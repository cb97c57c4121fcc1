/*
 * Draws a bar chart as the text of one SVG picture, with a running-share line when the chart has
 * cumulative values. The size and the number of bars first settle margins, label style and scale;
 * then title, grid, bars, line and caption are appended in that order, and SVG paints later
 * elements over earlier ones. Grid and bars share one scale and agree only while both use it.
 * Strings from the chart are escaped before they enter the markup.
 */
#include "chart_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::production {

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// At most one decimal, and none when it is zero: 12.34 gives 12.3, and 100 gives 100 rather than
// 100.0.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string result = text;
  if (result.size() > 2 && result.substr(result.size() - 2) == ".0") result.resize(result.size() - 2);
  return result;
}

// A label no longer than `most` characters (UTF-8 aware), ending in an ellipsis when cut.
std::string Shortened(const std::string& text, std::size_t most) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only first bytes are counted and the cut
    // falls between characters. "abcde" with 4 gives "abcd" and the ellipsis.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > most) return text.substr(0, i) + "\xE2\x80\xA6";
  }
  return text;
}

// `extra` goes into the tag as it stands and must start with a space; only `text` is escaped.
std::string Text(double x, double y, const std::string& text, const char* anchor, int size,
                 const std::string& extra = {}) {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\" font-size=\"" +
         std::to_string(size) + "\"" + extra + ">" + Escaped(text) + "</text>\n";
}

// Steps of 1, 2 or 5 times a power of ten, about five of them up to `top`.
double TickStep(double top) {
  // The floor of 1e-9 keeps log10 away from zero. A top of 37 gives raw 7.4 and power 1, so the
  // step is 10 and the grid lines stand at 0, 10, 20 and 30.
  const double raw = std::max(top, 1e-9) / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= raw) return step * power;
  return 10 * power;
}

}  // namespace

// `categories`, and `cumulative` when it is not empty, must be at least as long as `values`, since
// one index runs through all three.
std::string ChartSvg(const ReportChart& chart, int width, int height) {
  const bool pareto = !chart.cumulative.empty();
  const std::size_t count = chart.values.size();
  const bool slanted = count > 6;
  const double left = 64, right = pareto ? 72 : 24, top = 44, bottom = slanted ? 130 : 70;
  const double plotWidth = width - left - right, plotHeight = height - top - bottom;
  // Kept above zero because heights are divided by the scale made from it.
  const double yMax = chart.yMax > 0 ? chart.yMax : 1;
  // Labels too close together to read slanted stand upright, a line's height apart.
  const double slot = count ? plotWidth / static_cast<double>(count) : plotWidth;
  // At a width of 800 without a Pareto line, 60 bars have 712 / 60 = 11.9 each, so their labels
  // stand upright at size 9.
  const bool upright = slanted && slot < 16;
  const int labelSize = upright ? static_cast<int>(std::clamp(slot - 2, 6.0, 10.0)) : 10;
  // The Pareto's tallest bar and its line's 100 % stand below the top, their marks whole.
  const double headroom = pareto ? 1.1 : 1.0;
  // With a headroom of 1.1, yMax and the line's 100 % both stand at 1 / 1.1, about 91 %, of the
  // plot's height.
  const double scaleTop = yMax * headroom;
  const char* fill = pareto ? "#c62828" : chart.yLabel == "Yield %" ? "#2e7d32" : "#1565c0";

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) +
                    "\" font-family=\"DejaVu Sans, sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += Text(width / 2.0, 26, chart.title, "middle", 18, " font-weight=\"bold\"");

  // The value axis and its grid.
  const double step = TickStep(yMax);
  // The small allowance keeps the top line when adding up a fractional step has drifted just past
  // yMax.
  for (double tick = 0; tick <= yMax + step / 1000; tick += step) {
    const double y = top + plotHeight - plotHeight * tick / scaleTop;
    svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(y) + "\" x2=\"" + Number(left + plotWidth) + "\" y2=\"" +
           Number(y) + "\" stroke=\"#e0e0e0\"/>\n";
    svg += Text(left - 6, y + 4, Number(tick), "end", 11);
  }
  svg += Text(16, top + plotHeight / 2, chart.yLabel, "middle", 12,
              " transform=\"rotate(-90 16 " + Number(top + plotHeight / 2) + ")\"");
  svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(top + plotHeight) + "\" x2=\"" + Number(left + plotWidth) +
         "\" y2=\"" + Number(top + plotHeight) + "\" stroke=\"#616161\"/>\n";

  if (count == 0) {
    svg += Text(left + plotWidth / 2, top + plotHeight / 2, chart.note, "middle", 14, " fill=\"#757575\"");
    return svg + "</svg>\n";
  }

  // A bar per category, its value over it and its label under it, the label's whole text in
  // its title where it is cut.
  const double bar = std::clamp(slot * 0.7, 2.0, 90.0);
  for (std::size_t i = 0; i < count; ++i) {
    // Only the bar's height is limited; the number and the title show the value as given.
    const double value = std::clamp(chart.values[i], 0.0, yMax);
    const double x = left + slot * static_cast<double>(i) + (slot - bar) / 2;
    const double h = plotHeight * value / scaleTop;
    svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(top + plotHeight - h) + "\" width=\"" + Number(bar) +
           "\" height=\"" + Number(h) + "\" fill=\"" + fill + "\"><title>" + Escaped(chart.categories[i]) + ": " +
           Number(chart.values[i]) + "</title></rect>\n";
    if (count <= 24) svg += Text(x + bar / 2, top + plotHeight - h - 4, Number(chart.values[i]), "middle", 10);
    const double labelY = top + plotHeight + 16;
    const std::string& whole = chart.categories[i];
    const std::string label = Shortened(whole, slanted ? 20 : static_cast<std::size_t>(std::max(4.0, slot / 7)));
    std::string shown;
    // A slanted label ends at the point it is turned about, so it hangs down from the axis.
    // Upright ones are shifted by a third of their size to sit centred under the bar.
    if (slanted)
      shown = Text(x + bar / 2, labelY + (upright ? labelSize / 3.0 : 0), label, "end", labelSize,
                   " transform=\"rotate(" + std::string(upright ? "-90 " : "-40 ") + Number(x + bar / 2) + " " +
                       Number(labelY) + ")\"");
    else
      shown = Text(x + bar / 2, labelY, label, "middle", 11);
    // The title has to be inside the text element to belong to the label, so it goes in just
    // before the closing tag.
    if (label != whole) shown.insert(shown.rfind("</text>"), "<title>" + Escaped(whole) + "</title>");
    svg += shown;
  }

  // The Pareto line: the running share of the failures, on its own axis at the right.
  if (pareto) {
    std::string points;
    for (std::size_t i = 0; i < count; ++i) {
      // The middle of the slot, which is also the middle of the bar.
      const double x = left + slot * (static_cast<double>(i) + 0.5);
      const double y = top + plotHeight - plotHeight * chart.cumulative[i] / (100 * headroom);
      points += Number(x) + "," + Number(y) + " ";
      svg += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"3\" fill=\"#ef6c00\"/>\n";
    }
    svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#ef6c00\" stroke-width=\"2\"/>\n";
    for (int percent = 0; percent <= 100; percent += 25)
      svg += Text(left + plotWidth + 6, top + plotHeight - plotHeight * percent / (100 * headroom) + 4,
                  std::to_string(percent) + " %", "start", 11, " fill=\"#ef6c00\"");
    const double titleX = width - 12;
    svg += Text(titleX, top + plotHeight / 2, chart.shareLabel, "middle", 12,
                " fill=\"#ef6c00\" transform=\"rotate(90 " + Number(titleX) + " " + Number(top + plotHeight / 2) + ")\"");
  }
  svg += Text(left + plotWidth / 2, height - 8, chart.note.empty() ? chart.xLabel : chart.xLabel + ": " + chart.note,
              "middle", 12);
  return svg + "</svg>\n";
}

}  // namespace quorvel::production
