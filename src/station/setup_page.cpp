/*
 * Lays out the Set-up tab, with the lock's bar fixed above a scrolling panel. The panel asks for a
 * file by signal; the page shows the dialog and hands the path back, which the panel then
 * announces as a change.
 */
#include "setup_page.h"

#include <QFileDialog>
#include <QScrollArea>
#include <QVBoxLayout>

#include "link/serial_devices.h"
#include "operator_lock.h"
#include "setup_panel.h"

namespace quorvel::station {

SetupPage::SetupPage(QWidget* parent) : QWidget(parent), panel_(new SetupPanel), lock_(new OperatorLock(this)) {
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(panel_);
  scroll->setWidgetResizable(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lock_);
  layout->addWidget(scroll, 1);
  QStringList found;
  // Looked up once, as the page is built.
  for (const SerialDevice& device : FindSerialDevices()) found << QString::fromStdString(device.StableName());
  panel_->SetFoundPorts(found);
  panel_->SetSerialFormats({"u32le", "u32be", "u16le", "bcd8", "ascii8"});
  connect(panel_, &SetupPanel::browseHexFile, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, "HEX file", {}, "Intel HEX file (*.hex)");
    // A cancelled dialog gives an empty path, and the earlier choice stays.
    if (!file.isEmpty()) panel_->ChooseHexFile(file);
  });
  connect(panel_, &SetupPanel::browseDatabase, this, [this] {
    // A save dialog, since the records file need not exist yet; an existing one may be picked
    // without a question about replacing it.
    const QString file = QFileDialog::getSaveFileName(this, "Records file", {}, "SQLite database (*.db)",
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty()) panel_->ChooseDatabase(file);
  });
}

}  // namespace quorvel::station
