#include "sounds_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace quorvel::station {

SoundsBox::SoundsBox(QWidget* parent) : SetupSection("Sounds", parent) {
  failSound_ = new QCheckBox("A sound on each FAIL", this);
  failSound_->setObjectName("failSound");
  passSound_ = new QComboBox(this);
  passSound_->setObjectName("passSound");
  for (const char* sound : kPassSounds) passSound_->addItem(sound, QString(sound));
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(failSound_);
  layout->addSpacing(24);
  layout->addWidget(new QLabel("On each PASS:", this));
  layout->addWidget(passSound_);
  layout->addStretch(1);

  connect(failSound_, &QCheckBox::toggled, this, &SoundsBox::changed);
  connect(passSound_, &QComboBox::currentIndexChanged, this, &SoundsBox::changed);
}

void SoundsBox::Show(const StationSetup& setup) {
  failSound_->setChecked(setup.failSound);
  const int sound = passSound_->findData(QString::fromStdString(setup.passSound));
  passSound_->setCurrentIndex(sound >= 0 ? sound : 0);
}

void SoundsBox::Fill(StationSetup& setup) const {
  setup.failSound = failSound_->isChecked();
  setup.passSound = passSound_->currentData().toString().toStdString();
}

void SoundsBox::SetEditable(bool editable) {
  failSound_->setEnabled(editable);
  passSound_->setEnabled(editable);
}

}  // namespace quorvel::station
