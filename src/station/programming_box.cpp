/*
 * Edits the set-up's protection, verify and target values: Show puts them on the widgets, Fill
 * reads them back, and `changed` tells that one of them moved. Show sets the same connected
 * widgets, so it too emits `changed` for values that differ from those on screen.
 */
#include "programming_box.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvel::station {

namespace {

// The captions of the main window's protection buttons, in level order.
constexpr const char* kLevelCaptions[4] = {"Unprotected", "Factory Upgrade", "Field Upgrade",
                                           "Full Protection"};

}  // namespace

ProgrammingBox::ProgrammingBox(QWidget* parent) : SetupSection("Programming", parent) {
  protectionFromHex_ = new QCheckBox("Protection from HEX", this);
  protectionFromHex_->setObjectName("protectionFromHex");
  levelGroup_ = new QButtonGroup(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(protectionFromHex_);
  auto* levelRow = new QHBoxLayout;
  for (int level = 0; level < 4; ++level) {
    levels_[level] = new QRadioButton(kLevelCaptions[level], this);
    levels_[level]->setObjectName(QString("level%1").arg(level));
    // The button's id is its level, which lets Fill read the level straight from checkedId.
    levelGroup_->addButton(levels_[level], level);
    levelRow->addWidget(levels_[level]);
  }
  layout->addLayout(levelRow);
  autoVerify_ = new QCheckBox("Auto Verify", this);
  layout->addWidget(autoVerify_);
  target_ = new QSpinBox(this);
  target_->setObjectName("target");
  target_->setRange(0, 9999999);
  // Qt shows this text at the range's minimum, so a target of 0 reads "no target".
  target_->setSpecialValueText("no target");
  auto* targetRow = new QHBoxLayout;
  targetRow->addWidget(new QLabel("Chips to make:", this));
  targetRow->addWidget(target_);
  targetRow->addStretch(1);
  layout->addLayout(targetRow);

  connect(protectionFromHex_, &QCheckBox::toggled, this, [this] {
    RefreshLevels();
    emit changed();
  });
  connect(levelGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    // Going from level 1 to 3 toggles twice, 1 off and 3 on; passing only the "on" gives one
    // `changed`.
    if (on) emit changed();
  });
  connect(autoVerify_, &QCheckBox::toggled, this, &ProgrammingBox::changed);
  connect(target_, &QSpinBox::valueChanged, this, &ProgrammingBox::changed);
}

void ProgrammingBox::Show(const StationSetup& setup) {
  target_->setValue(setup.target);
  protectionFromHex_->setChecked(setup.protectionFromHex);
  // A level out of range takes the nearest button: 7 checks level 3, -1 checks level 0.
  levels_[std::clamp(setup.protectionLevel, 0, 3)]->setChecked(true);
  autoVerify_->setChecked(setup.autoVerify);
  // Needed even after setChecked above, which emits no toggled when the box already had that
  // value.
  RefreshLevels();
}

void ProgrammingBox::Fill(StationSetup& setup) const {
  setup.target = target_->value();
  setup.protectionFromHex = protectionFromHex_->isChecked();
  // checkedId is -1 while no level is checked, as before the first Show; that is stored as level
  // 0.
  setup.protectionLevel = std::max(0, levelGroup_->checkedId());
  setup.autoVerify = autoVerify_->isChecked();
}

void ProgrammingBox::SetEditable(bool editable) {
  for (QWidget* editor : std::initializer_list<QWidget*>{protectionFromHex_, autoVerify_, target_})
    editor->setEnabled(editable);
  for (QRadioButton* level : levels_) level->setEnabled(editable);
  // Comes after the check box is enabled, because RefreshLevels reads that state. It disables the
  // levels again when the protection comes from the HEX file.
  if (editable) RefreshLevels();
}

void ProgrammingBox::RefreshLevels() {
  // The levels count only when the file's own protection bytes are not used.
  for (QRadioButton* level : levels_)
    level->setEnabled(protectionFromHex_->isEnabled() && !protectionFromHex_->isChecked());
}

}  // namespace quorvel::station
