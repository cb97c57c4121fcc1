#include "display_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QByteArray>

namespace quorvel {
namespace {

constexpr const char* kNoCli = "quorvel-cli works without one";
// The program the messages speak for: quorvel or quorvel-station, as it was started.
std::string programName = "quorvel";

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// Qt says why it could not start in several lines and then aborts; one line and a usage
// status tell a script or a desktop launcher as much.
void ReportUnreachableDisplay(QtMsgType type, const QMessageLogContext& context,
                              const QString& message) {
  if (type == QtFatalMsg) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: cannot open a window on the display%s%s; %s\n",
                 programName.c_str(), display ? " " : "", display ? display : "", kNoCli);
    std::_Exit(kExitNoDisplay);
  }
  // The platform plugin's own complaints lead up to that fatal message.
  if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

bool ExpectDisplay(int argc, char* argv[]) {
  if (argc > 0 && argv[0] && *argv[0]) programName = std::filesystem::path(argv[0]).filename().string();
  if (Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return true;
  return false;
}

void ReportNoDisplay() {
  std::fprintf(stderr, "%s: no display to open the window on (DISPLAY is not set); %s\n",
               programName.c_str(), kNoCli);
}

std::unique_ptr<QApplication> OpenDisplay(int& argc, char* argv[]) {
  const QtMessageHandler previous = qInstallMessageHandler(ReportUnreachableDisplay);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  return app;
}

}  // namespace quorvel
