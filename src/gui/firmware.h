#pragma once

#include <functional>
#include <memory>

#include <QWidget>

class QFileDialog;
class QLabel;
class QProgressBar;

namespace Ui {
class FirmwareProgressWindow;
}

namespace quorvel {

struct CoreState;
class Display;

// The firmware upgrade's progress window: a plain window (not modal) with a close and a
// minimise box, created at start-up after the About window and kept for the whole run. Only the UI
// thread touches it: the panel's ShowFirmwareProgress / SetFirmwareProgress /
// CloseFirmwareProgress call ShowProgress / SetProgress / CloseProgress below.
class FirmwareProgressWindow : public QWidget {
  Q_OBJECT

 public:
  explicit FirmwareProgressWindow(QWidget* parent = nullptr);
  ~FirmwareProgressWindow() override;

  void ShowProgress();  // shows the window (it does not take the focus from the main window)
  void SetProgress(int position);  // ProgressBar1, 0..500; past 500 the bar stays full
  void CloseProgress();  // hides it; a window the user has closed already stays closed

  QLabel* Label1;
  QProgressBar* ProgressBar1;

 private:
  std::unique_ptr<Ui::FirmwareProgressWindow> ui_;
};

// OpenDialog2 of the main window: filter "Firmware (*.frm)", default suffix "frm", read-only,
// and a file that does not exist may be chosen (opening it then fails the upgrade).
// The main window creates it once with its own window as parent.
QFileDialog* CreateOpenDialog2(QWidget* parent);

// The body of MainWindow::UpgradeFirmware1Click, on the UI thread: clears LinkFailed, stops the
// idle timer, runs OpenDialog2 (a cancel starts the idle timer again and ends here), then the
// handshake; once the unit is in upgrade mode, disables the main window so that no other
// command reaches the port, and returns the sender for the main window's worker (nothing when
// the dialog was cancelled or the start failed). The sender's panel calls are marshalled by
// the panel; its last call enables the main window again, after the idle timer.
std::function<void()> UpgradeFirmware1Click(CoreState& core, Display& display,
                                            QFileDialog& OpenDialog2);

}  // namespace quorvel
