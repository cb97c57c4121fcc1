// Shows each of the four small windows as the program does and saves a picture of each into
// the folder given as the argument. Run under an X server (xvfb-run) to see real windows.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include "about.h"
#include "core_state.h"
#include "firmware.h"
#include "recording_panel.h"
#include "serial_port.h"
#include "settings/settings_file.h"
#include "sim_server.h"
#include "test_support.h"
#include "version.h"

using namespace quorvel;

namespace {

// Returns false without a printed line when the window isn't exposed in time; otherwise the result
// is whether the file was written. The extra 200 ms lets painting finish, since an exposed window
// may not have drawn its contents yet.
bool Save(QWidget& window, const QString& path) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  QTest::qWait(200);
  QPixmap picture = window.screen()->grabWindow(window.winId());
  // A null pixmap means the screen gave no picture of the window; grab() then has the widget
  // render itself, which needs no screen access.
  if (picture.isNull()) picture = window.grab();
  const bool saved = picture.save(path);
  std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_screenshots FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  testing::UseProgramFont();

  sim::SimServer unit;
  CoreState core;
  core.link.Open(unit.DevicePath(), 57600);
  testing::RecordingPanel panel;
  SettingsFile settings(QDir::temp().filePath("quorvel-screenshot-conf.inf").toStdString());
  bool ok = true;

  // The dialogs are declared after the unit, core, settings and panel they are bound to, so they
  // are destroyed first.
  SerialPortDialog serialPort;
  serialPort.Bind(core, settings, panel, panel);
  // Save runs before its result is and-ed in, so one failed picture still lets the later ones be
  // taken and only turns the exit code to 1.
  ok &= Save(serialPort, folder.filePath("screenshot-serial-port.png"));
  serialPort.hide();

  VersionDialog version;
  version.Bind(core, panel);
  ok &= Save(version, folder.filePath("screenshot-firmware-version.png"));
  version.hide();

  AboutDialog about;
  about.Timer1->stop();  // with the mark showing
  ok &= Save(about, folder.filePath("screenshot-about.png"));
  about.hide();

  FirmwareProgressWindow firmware;
  // 180 on the bar's range of 0 to 500 draws it 36 % full.
  firmware.SetProgress(180);
  firmware.ShowProgress();
  ok &= Save(firmware, folder.filePath("screenshot-firmware-upgrade.png"));
  return ok ? 0 : 1;
}
