#pragma once

#include <memory>
#include <string>

#include "core_state.h"
#include "settings/settings_file.h"

class QApplication;

namespace quorvel {

class GuiPanel;
class MainWindow;
class SerialPortDialog;
class VersionDialog;
class AboutDialog;
class FirmwareProgressWindow;

// The application's look: its title, the Fusion style, a sans font at 8 point that fits
// every caption of the fixed-size windows, and the window icon.
void ApplyDesktopLook(QApplication& app);

// The desktop program's state and its five windows, created main window first (then Serial
// Port, Version, About, firmware progress) and kept until it ends. The main window's create
// event runs while it is built; its show event runs in Show(), once all five exist.
class DesktopApp {
 public:
  explicit DesktopApp(std::string settingsPath = "conf.inf");
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  void Show();

  CoreState& Core() { return core_; }
  SettingsFile& Settings() { return settings_; }
  MainWindow& Window() { return *mainWindow_; }
  GuiPanel& Panel();

 private:
  CoreState core_;
  SettingsFile settings_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<SerialPortDialog> serialPort_;
  std::unique_ptr<VersionDialog> version_;
  std::unique_ptr<AboutDialog> about_;
  std::unique_ptr<FirmwareProgressWindow> firmware_;
};

}  // namespace quorvel
