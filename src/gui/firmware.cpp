#include "firmware.h"

#include <memory>
#include <optional>
#include <utility>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>

#include "common/display.h"
#include "core_state.h"
#include "firmware/firmware_upgrade.h"
#include "placement.h"
#include "ui_firmware.h"

namespace quorvel {

FirmwareProgressWindow::FirmwareProgressWindow(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FirmwareProgressWindow>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  KeepAtDesktopCentre(*this);
  Label1 = ui_->Label1;
  ProgressBar1 = ui_->ProgressBar1;
}

FirmwareProgressWindow::~FirmwareProgressWindow() = default;

void FirmwareProgressWindow::ShowProgress() {
  show();
  raise();
}

void FirmwareProgressWindow::SetProgress(int position) { ProgressBar1->setValue(position); }

void FirmwareProgressWindow::CloseProgress() { hide(); }

QFileDialog* CreateOpenDialog2(QWidget* parent) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName("OpenDialog2");
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter("Firmware (*.frm)");
  dialog->setDefaultSuffix("frm");
  dialog->setOption(QFileDialog::ReadOnly, true);
  return dialog;
}

std::function<void()> UpgradeFirmware1Click(CoreState& core, Display& display,
                                            QFileDialog& OpenDialog2) {
  PrepareFirmwareUpgrade(core, display);
  if (OpenDialog2.exec() != QDialog::Accepted || OpenDialog2.selectedFiles().isEmpty()) {
    CancelFirmwareUpgrade(display);
    return {};
  }
  const QByteArray path = QFile::encodeName(OpenDialog2.selectedFiles().constFirst());
  std::optional<FirmwareFile> file = BeginFirmwareUpgrade(core, display, path.toStdString());
  if (!file) return {};  // the failed start has told the user and restarted the idle timer

  // The sender owns the port until it ends: no other command may send meanwhile.
  display.SetMainWindowEnabled(false);
  // std::function copies its target, so the file sits behind a shared_ptr: copies of the closure
  // share one FirmwareFile, which goes with the last of them.
  auto sending = std::make_shared<FirmwareFile>(std::move(*file));
  // core and display are captured by reference and must outlive the closure.
  return [&core, &display, sending] {
    FirmwareSendLoop(core, display, *sending);
    display.SetMainWindowEnabled(true);
  };
}

}  // namespace quorvel
