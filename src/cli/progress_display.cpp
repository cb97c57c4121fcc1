#include "progress_display.h"

#include <unistd.h>

#include <string>

namespace quorvel::cli {
namespace {

constexpr int kBarWidth = 30;

std::string Count(int done, int max) { return std::to_string(done) + "/" + std::to_string(max); }

}  // namespace

ProgressDisplay::ProgressDisplay(TerminalDisplay& panel, const DeviceState& device,
                             std::ostream& progress, Style style)
    : panel_(panel), device_(device), progress_(progress), style_(style) {}

ProgressDisplay::~ProgressDisplay() { FinishLine(); }

ProgressDisplay::Style ProgressDisplay::StyleFor(bool quiet, int fd) {
  if (quiet) return Style::Silent;
  return ::isatty(fd) ? Style::Bar : Style::Lines;
}

void ProgressDisplay::FinishLine() {
  if (inLoop_) LoopEnded();
  if (lineOpen_) progress_ << '\n' << std::flush;
  lineOpen_ = false;
}

void ProgressDisplay::ShowMessage(const Message& message) {
  FinishLine();
  panel_.ShowMessage(message);
}

void ProgressDisplay::SetStatusText(std::string_view text) {
  // The steps a stop cut short are not shown as begun.
  if (panel_.Interrupted()) return;
  FinishLine();
  label_ = text;
  if (style_ == Style::Bar) {
    progress_ << text << std::flush;
    lineOpen_ = true;
  } else {
    panel_.SetStatusText(text);
  }
}

void ProgressDisplay::SetProgressMax(int max) {
  if (style_ == Style::Silent) return;
  if (StoppedDrawing()) return;
  if (inLoop_) LoopEnded();
  inLoop_ = true;
  max_ = max;
  positionsSeen_ = 0;
  lastPosition_ = 0;
  linkFailedAtStart_ = device_.LinkFailed;
  opStatusAtStart_ = device_.OpStatus;
  lastPrinted_ = -1;
  lastDraw_ = Clock::now();
  if (style_ == Style::Bar) Draw(0);
}

void ProgressDisplay::SetProgressPosition(int position) {
  if (!inLoop_ || StoppedDrawing()) return;
  // A loop sets position b before block b and 0 once it is over.
  if (position == 0 && positionsSeen_ > 0) {
    LoopEnded();
    return;
  }
  ++positionsSeen_;
  lastPosition_ = position;
  const auto now = Clock::now();
  if (style_ == Style::Bar) {
    if (now - lastDraw_ >= kRedrawInterval) Draw(position);
  } else if (now - lastDraw_ >= kLineInterval) {
    PrintProgressLine(position);
  }
}

bool ProgressDisplay::StoppedDrawing() {
  if (!panel_.Interrupted()) return false;
  // The loop that was running shows how far it got; the steps after it never began.
  if (inLoop_) LoopEnded();
  return true;
}

void ProgressDisplay::LoopEnded() {
  inLoop_ = false;
  // Position b means blocks 0..b-1 are done. Only a loop that reached its last block and left
  // the outcome flags as it found them did that block too.
  const bool ranToEnd = lastPosition_ == max_ - 1 && device_.LinkFailed == linkFailedAtStart_ &&
                        device_.OpStatus == opStatusAtStart_;
  const int done = ranToEnd ? max_ : lastPosition_;
  if (style_ == Style::Bar) {
    Draw(done);
    progress_ << '\n' << std::flush;
    lineOpen_ = false;
  } else {
    PrintProgressLine(done);
  }
}

void ProgressDisplay::Draw(int done) {
  const int filled = max_ > 0 ? done * kBarWidth / max_ : 0;
  std::string line = "\r" + (label_.empty() ? std::string("Progress") : label_) + "  " +
                     Count(done, max_) + " [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  line += "]\033[K";
  progress_ << line << std::flush;
  lineOpen_ = true;
  lastDraw_ = Clock::now();
}

void ProgressDisplay::PrintProgressLine(int done) {
  if (done == lastPrinted_) return;
  lastPrinted_ = done;
  lastDraw_ = Clock::now();
  progress_ << (label_.empty() ? std::string("Progress") : label_) << ' ' << Count(done, max_)
            << '\n'
            << std::flush;
}

}  // namespace quorvel::cli
