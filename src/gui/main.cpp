#include <cstdio>
#include <exception>
#include <memory>

#include <QApplication>
#include <QMessageBox>

#include "desktop_app.h"
#include "prog.h"
#include "launch_options.h"

namespace {

// The framework's last resort: an exception that escaped start-up or the message loop.
void ReportFatal(const QString& text) {
  QMessageBox box(QMessageBox::Critical, "Quorvel", text, QMessageBox::Ok);
  box.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const quorvel::LaunchOptions options = quorvel::ParseLaunchOptions(app.arguments().mid(1));
  if (!options.error.empty()) {
    std::fprintf(stderr, "quorvel: %s\n%s", options.error.c_str(), quorvel::kUsage);
    return 2;
  }
  try {
    quorvel::ApplyDesktopLook(app);
    std::unique_ptr<quorvel::sim::SimServer> simulator;
    if (options.simulate) simulator = quorvel::StartSimulator(*options.simulate);
    quorvel::DesktopApp desktop;
    desktop.Show();
    if (options.hexFile) desktop.Form1().LoadHexFileNamed(*options.hexFile);
    app.exec();
  } catch (const std::exception& error) {
    ReportFatal(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ReportFatal(QString());
  }
  return 0;
}
