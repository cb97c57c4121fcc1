#include "gui_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include "firmware.h"
#include "input_blocker.h"
#include "message_box.h"
#include "prog.h"
#include "ui_prog.h"
#include "serial_port.h"

namespace quorvel {
namespace {

// Passes the length because a string_view need not end in a null. The result is a copy of its own,
// so it may outlive the caller's buffer.
QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

GuiPanel::GuiPanel(MainWindow& window)
    : window_(window), inputBlocker_(new InputBlocker(window)) {}

void GuiPanel::Bind(SerialPortDialog& serialPort, FirmwareProgressWindow& firmware) {
  serialPort_ = &serialPort;
  firmware_ = &firmware;
}

// Stored directly, while ShowMessage reads it on the UI thread, so set it from there. An empty
// hook brings the real boxes back.
void GuiPanel::SetMessageBoxHook(MessageBoxHook hook) { messageBox_ = std::move(hook); }

// ---- Live settings: the Serial Port dialog's lists and the two option checks ----------------

int GuiPanel::PortSelection() {
  return Ask([this] { return serialPort_->PortSelection(); });
}
void GuiPanel::SetPortSelection(int item) {
  Apply([this, item] { serialPort_->SetPortSelection(item); });
}
int GuiPanel::SpeedSelection() {
  return Ask([this] { return serialPort_->SpeedSelection(); });
}
void GuiPanel::SetSpeedSelection(int item) {
  Apply([this, item] { serialPort_->SetSpeedSelection(item); });
}
bool GuiPanel::AutoReloadChecked() {
  return Ask([this] { return window_.ui.AutoReload1->isChecked(); });
}
void GuiPanel::SetAutoReloadChecked(bool checked) {
  Apply([this, checked] { window_.ui.AutoReload1->setChecked(checked); });
}
bool GuiPanel::AutoVerifyChecked() {
  return Ask([this] { return window_.ui.AutoVerify1->isChecked(); });
}
void GuiPanel::SetAutoVerifyChecked(bool checked) {
  Apply([this, checked] { window_.ui.AutoVerify1->setChecked(checked); });
}

// ---- The main window -------------------------------------------------------------------------

void GuiPanel::ShowMessage(const Message& message) {
  const QString boxText = ToQString(message.text);
  const QString boxCaption = ToQString(message.caption);
  // Capturing the locals by reference is sound here because Ask returns only after the lambda has
  // run.
  Ask([&] {
    if (messageBox_) {
      messageBox_(boxText, boxCaption);
      return;
    }
    // No owner, but application-modal: nothing else starts while the user reads it.
    ShowMessageBox(QMessageBox::NoIcon, boxCaption, boxText);
  });
}

void GuiPanel::SetStatusText(std::string_view text) {
  // The text is converted while the lambda is built: by the time a queued change runs, the
  // caller's view may point at freed memory.
  Apply([this, status = ToQString(text)] {
    window_.Stat_b_Panels[0]->setText(status);
    emit statusTextChanged(status);
  });
}

void GuiPanel::SetProgressMax(int max) {
  // A max of 0 gives the range 0..0, which Qt draws as a busy indicator.
  Apply([this, max] { window_.ui.ProgressBar1->setRange(0, max); });
}

void GuiPanel::SetProgressPosition(int position) {
  // Qt ignores a value outside the range, so the maximum has to be set first.
  Apply([this, position] { window_.ui.ProgressBar1->setValue(position); });
}

int GuiPanel::SelectedDeviceIndex() {
  // Gives -1 when no entry is selected.
  return Ask([this] { return window_.ui.Dev->currentIndex(); });
}

void GuiPanel::SelectDevice(int index) {
  Apply([this, index] { window_.ui.Dev->setCurrentIndex(index); });
}

std::string GuiPanel::DeviceEditText() {
  return Ask([this] { return window_.ui.Dev->currentText().toStdString(); });
}

bool GuiPanel::ProtectionFromHexChecked() {
  return Ask([this] { return window_.ui.Prot_box->isChecked(); });
}

int GuiPanel::CheckedProtectionLevel() {
  return Ask([this] {
    // A later checked button overrides an earlier one.
    int level = 0;
    const QRadioButton* levels[] = {window_.ui.Prot_1, window_.ui.Prot_2, window_.ui.Prot_3,
                                    window_.ui.Prot_4};
    for (int i = 0; i < 4; ++i)
      if (levels[i]->isChecked()) level = i;
    return level;
  });
}

void GuiPanel::EnableProtectionFromHex() {
  Apply([this] { window_.ui.Prot_box->setEnabled(true); });
}

void GuiPanel::SetCaption(std::string_view caption) {
  Apply([this, title = ToQString(caption)] { window_.setWindowTitle(title); });
}

void GuiPanel::SetMainWindowEnabled(bool enabled) {
  // Input is refused while a worker runs, but the window is not greyed out: the user is
  // watching its status text and progress bar.
  Apply([this, enabled] {
    // Blocked is the opposite of enabled, so a difference means the window is already as asked and
    // no signal goes out. For example, enabling an unblocked window compares false with true and
    // returns. The test is inside the lambda so that it sees the effect of changes queued earlier.
    if (inputBlocker_->Blocked() != enabled) return;
    inputBlocker_->SetBlocked(!enabled);
    emit mainWindowInputChanged(enabled);
  });
}

// Reads the flag without going through Ask, so call it on the UI thread. A change a worker has
// queued shows here only once it has run.
bool GuiPanel::MainWindowTakesInput() const { return !inputBlocker_->Blocked(); }

void GuiPanel::StopIdleTimer() {
  Apply([this] { window_.Timer1->stop(); });
}

void GuiPanel::StartIdleTimer() {
  // A QTimer can be started only from its own thread. Starting one that is already running begins
  // its interval afresh.
  Apply([this] { window_.Timer1->start(); });
}

// ---- The firmware upgrade window ---------------------------------------------------------------

void GuiPanel::ShowFirmwareProgress() {
  Apply([this] { firmware_->ShowProgress(); });
}

void GuiPanel::SetFirmwareProgress(int position) {
  Apply([this, position] { firmware_->SetProgress(position); });
}

void GuiPanel::CloseFirmwareProgress() {
  Apply([this] { firmware_->CloseProgress(); });
}

}  // namespace quorvel
