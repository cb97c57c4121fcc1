#include "common/terminal_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace quorvel {
namespace {

constexpr std::size_t kDefaultWidth = 80;
// Narrower than this, two columns make no sense; such a terminal wraps what is left.
constexpr std::size_t kNarrowest = 24;
constexpr std::size_t kLongestLabel = 16;

// Appends `line` broken into lines of at most `width`, each ending in a line feed. The
// spaces between words are kept as they are, so that columns stay columns.
void WrapLine(std::string_view line, std::size_t width, std::size_t hang, std::string& out) {
  if (line.size() <= width) {
    out.append(line.substr(0, line.find_last_not_of(' ') + 1)) += '\n';
    return;
  }
  const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
  // An indented row of a label and its text ("  2  bad usage ...") continues under the text.
  std::size_t hangs = indent + hang;
  if (indent > 0) {
    const std::size_t gap = line.find("  ", indent);
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (gap != std::string_view::npos && gap - indent <= kLongestLabel &&
        text != std::string_view::npos)
      hangs = text;
  }
  // An indent too deep leaves no room for the words: half the line at most.
  const std::size_t continued = std::min(hangs, width / 2);
  std::string current(std::min(indent, width / 2), ' ');
  bool hasWords = false;
  std::size_t pos = indent;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find(' ', start), line.size());
    std::size_t spaces = start - pos;
    std::string_view word = line.substr(start, end - start);
    pos = end;
    while (!word.empty()) {
      if (hasWords && current.size() + spaces + word.size() > width) {
        out += current + '\n';
        current.assign(continued, ' ');
        hasWords = false;
      }
      if (hasWords) current.append(spaces, ' ');
      // A word longer than a whole line: as much of it as fits, the rest on the next.
      const std::size_t taken = std::min(word.size(), width - current.size());
      current += word.substr(0, taken);
      word.remove_prefix(taken);
      hasWords = true;
      spaces = 0;
    }
  }
  out += (hasWords ? current : std::string()) + '\n';
}

}  // namespace


std::string EscapeForTerminal(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0xf];
    }
  }
  return shown;
}

std::size_t HelpWidth() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::max<std::size_t>(size.ws_col, kNarrowest);
  return kDefaultWidth;
}

std::string WrapText(std::string_view text, std::size_t width, std::size_t hang) {
  // Lines that start at the margin run on as one paragraph, however their author broke them,
  // up to an empty or indented line, or after a heading that ends in a colon.
  std::vector<std::string> lines;
  bool runsOn = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const bool atMargin = !line.empty() && line.front() != ' ';
    if (runsOn && atMargin)
      lines.back() += " " + std::string(line);
    else
      lines.emplace_back(line);
    runsOn = atMargin && line.back() != ':';
    start = end + 1;
  }
  std::string out;
  for (const std::string& line : lines) WrapLine(line, width, hang, out);
  // The text's own ending, as it was.
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

}  // namespace quorvel
