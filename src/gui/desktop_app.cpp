#include "desktop_app.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include "about.h"
#include "common/version.h"
#include "firmware.h"
#include "gui_panel.h"
#include "pictures.h"
#include "prog.h"
#include "serial_port.h"
#include "version.h"

namespace quorvel {
void ApplyDesktopLook(QApplication& app) {
  QApplication::setApplicationName("Quorvel");
  QApplication::setApplicationVersion(kVersion);
  // The shell matches the window to the installed desktop entry by this name.
  QGuiApplication::setDesktopFileName(QUORVEL_APP_ID);
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  // The condensed face keeps every caption inside the form's fixed control sizes.
  QFont font("DejaVu Sans Condensed", 8);
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
  app.setWindowIcon(ProgramIcon());
}

DesktopApp::DesktopApp(std::string settingsPath) : settings_(std::move(settingsPath)) {
  mainWindow_ = std::make_unique<MainWindow>(core_, settings_);
  serialPort_ = std::make_unique<SerialPortDialog>();
  version_ = std::make_unique<VersionDialog>();
  about_ = std::make_unique<AboutDialog>();
  firmware_ = std::make_unique<FirmwareProgressWindow>();
  GuiPanel& panel = mainWindow_->WindowPanel();
  mainWindow_->Bind(*serialPort_, *version_, *about_, *firmware_);
  serialPort_->Bind(core_, settings_, panel, panel);
  version_->Bind(core_, panel);
}

DesktopApp::~DesktopApp() {
  // The worker uses every window and the state; it ends before any of them goes.
  mainWindow_->JoinWorker();
}

void DesktopApp::Show() { mainWindow_->show(); }

GuiPanel& DesktopApp::Panel() { return mainWindow_->WindowPanel(); }

}  // namespace quorvel
