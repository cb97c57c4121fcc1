#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>

#include "desktop_app.h"
#include "display_check.h"
#include "launch_options.h"
#include "message_box.h"
#include "prog.h"

namespace {

// The framework's last resort: an exception that escaped start-up or the message loop.
void ReportFatal(const QString& text) {
  quorvel::ShowMessageBox(QMessageBox::Critical, "Quorvel", text);
}

QStringList ArgumentsOf(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
  // --help and --version are answered before Qt looks for a display, so they work without one.
  const quorvel::LaunchOptions early = quorvel::ParseLaunchOptions(ArgumentsOf(argc, argv));
  if (early.error.empty() && (early.help || early.version)) {
    const QString text = early.help ? quorvel::LaunchHelpText() : quorvel::LaunchVersionText();
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (!quorvel::ExpectDisplay(argc, argv)) {
    if (early.error.empty())
      quorvel::ReportNoDisplay();
    else
      std::fprintf(stderr, "quorvel: %s\n%s", early.error.c_str(), quorvel::kUsageHint);
    return quorvel::kExitNoDisplay;
  }

  std::unique_ptr<QApplication> app = quorvel::OpenDisplay(argc, argv);
  const quorvel::LaunchOptions options = quorvel::ParseLaunchOptions(app->arguments().mid(1));
  if (!options.error.empty()) {
    std::fprintf(stderr, "quorvel: %s\n%s", options.error.c_str(), quorvel::kUsageHint);
    return 2;
  }
  if (options.help || options.version) {
    const QString text = options.help ? quorvel::LaunchHelpText() : quorvel::LaunchVersionText();
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
  }
  try {
    quorvel::ApplyDesktopLook(*app);
    std::unique_ptr<quorvel::sim::SimServer> simulator;
    if (options.simulate) simulator = quorvel::StartSimulator(*options.simulate);
    const std::optional<std::string> settingsFile = quorvel::SettingsFileFor(options);
    if (!settingsFile) return 2;
    quorvel::DesktopApp desktop(*settingsFile);
    desktop.Show();
    if (options.hexFile) desktop.Window().LoadHexFileNamed(*options.hexFile);
    app->exec();
  } catch (const std::exception& error) {
    ReportFatal(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ReportFatal(QString());
  }
  return 0;
}
