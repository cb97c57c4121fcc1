#pragma once

#include <memory>

class QApplication;

namespace quorvel {

inline constexpr int kExitNoDisplay = 2;

// False when nothing names a display to open the window on (no DISPLAY, WAYLAND_DISPLAY,
// QT_QPA_PLATFORM or -platform); ReportNoDisplay then says so in one line on stderr.
bool ExpectDisplay(int argc, char* argv[]);
void ReportNoDisplay();

// The application object. A display that is named but cannot be reached ends the program
// with one line on stderr and kExitNoDisplay, where Qt would abort.
std::unique_ptr<QApplication> OpenDisplay(int& argc, char* argv[]);

}  // namespace quorvel
