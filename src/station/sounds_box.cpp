/*
 * Edits the FAIL and PASS sounds of the set-up and shows a note while no sound device is present.
 * The note follows the device list alone: it neither changes the choices nor sends `changed`.
 */
#include "sounds_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QVBoxLayout>

#include "result_sounds.h"

namespace quorvel::station {

SoundsBox::SoundsBox(QWidget* parent) : SetupSection("Sounds", parent) {
  failSound_ = new QCheckBox("A sound on each FAIL", this);
  failSound_->setObjectName("failSound");
  passSound_ = new QComboBox(this);
  passSound_->setObjectName("passSound");
  // The name is stored as the item's data too, and Show() and Fill() go by that data.
  for (const char* sound : kPassSounds) passSound_->addItem(sound, QString(sound));
  silent_ = new QLabel("No sound device found: the FAIL and PASS sounds will be silent.", this);
  silent_->setObjectName("soundNote");
  silent_->setTextFormat(Qt::PlainText);
  silent_->setWordWrap(true);
  auto* row = new QHBoxLayout;
  row->addWidget(failSound_);
  row->addSpacing(24);
  row->addWidget(new QLabel("On each PASS:", this));
  row->addWidget(passSound_);
  row->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(silent_);

  connect(failSound_, &QCheckBox::toggled, this, &SoundsBox::changed);
  connect(passSound_, &QComboBox::currentIndexChanged, this, &SoundsBox::changed);
  auto* devices = new QMediaDevices(this);
  // The signal comes from an object, so one is kept as the box's child; the call below covers the
  // devices present at the start.
  connect(devices, &QMediaDevices::audioOutputsChanged, this,
          [this] { SetDevices(ResultSounds::OutputDevices()); });
  SetDevices(ResultSounds::OutputDevices());
}

void SoundsBox::Show(const StationSetup& setup) {
  failSound_->setChecked(setup.failSound);
  const int sound = passSound_->findData(QString::fromStdString(setup.passSound));
  // A name not in the list falls back to the first sound, which the next Fill() then writes into
  // the set-up.
  passSound_->setCurrentIndex(sound >= 0 ? sound : 0);
}

void SoundsBox::Fill(StationSetup& setup) const {
  setup.failSound = failSound_->isChecked();
  setup.passSound = passSound_->currentData().toString().toStdString();
}

void SoundsBox::SetEditable(bool editable) {
  // Only the two choices are locked, so the note is not greyed out during a run.
  failSound_->setEnabled(editable);
  passSound_->setEnabled(editable);
}

void SoundsBox::SetDevices(const QStringList& devices) { silent_->setVisible(devices.isEmpty()); }

}  // namespace quorvel::station
