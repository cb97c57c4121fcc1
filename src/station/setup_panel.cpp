#include "setup_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "hex_preview.h"
#include "postgres_store.h"
#include "serial_stamp.h"
#include "unit_label.h"

namespace quorvel::station {

namespace {

constexpr int kSpeeds[] = {38400, 57600, 115200};
enum UnitColumn { kOn, kPort, kLabel };
// The captions of the main window's protection buttons, in level order.
constexpr const char* kLevelCaptions[4] = {"Unprotected", "Factory Upgrade", "Field Upgrade",
                                           "Full Protection"};

bool IsPostgresAddress(const QString& target) { return production::IsPostgresAddress(target.toStdString()); }

std::optional<std::uint32_t> ParseAddress(const QString& text) {
  QString digits = text.trimmed();
  if (digits.startsWith("0x", Qt::CaseInsensitive)) digits = digits.mid(2);
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok, 16);
  if (!ok || digits.isEmpty() || value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// As the command line reads it: decimal, leading zeros and all, at most 2^63-1.
std::optional<std::uint64_t> ParseStart(const QString& text) {
  return production::ParseSerialNumber(text.trimmed().toStdString());
}

}  // namespace

SetupPanel::SetupPanel(QWidget* parent) : QWidget(parent) {
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

  // The HEX file and what it holds.
  auto* fileBox = new QGroupBox("HEX file", this);
  hexFile_ = new QLineEdit(fileBox);
  auto* browseHex = new QPushButton("Choose...", fileBox);
  hexSummary_ = new QLabel(fileBox);
  hexSummary_->setTextFormat(Qt::PlainText);
  hexSummary_->setFont(fixed);
  hexSummary_->setWordWrap(true);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(hexFile_, 1);
  fileRow->addWidget(browseHex);
  auto* fileLayout = new QVBoxLayout(fileBox);
  fileLayout->addLayout(fileRow);
  fileLayout->addWidget(hexSummary_);

  // The units and the station's speed.
  auto* unitBox = new QGroupBox("Units", this);
  units_ = new QTableWidget(0, 3, unitBox);
  units_->setHorizontalHeaderLabels({"On", "Port", "Label"});
  units_->horizontalHeader()->setSectionResizeMode(kOn, QHeaderView::ResizeToContents);
  units_->horizontalHeader()->setSectionResizeMode(kPort, QHeaderView::Stretch);
  units_->horizontalHeader()->setSectionResizeMode(kLabel, QHeaderView::Stretch);
  units_->verticalHeader()->hide();
  units_->setSelectionBehavior(QAbstractItemView::SelectRows);
  units_->setSelectionMode(QAbstractItemView::SingleSelection);
  units_->setToolTip("The label is the unit's name on its tile; empty: from its port");
  units_->setMinimumHeight(160);
  foundPorts_ = new QComboBox(unitBox);
  foundPorts_->setPlaceholderText("no serial devices found");
  auto* addFound = new QPushButton("Add", unitBox);
  unitPath_ = new QLineEdit(unitBox);
  unitPath_->setPlaceholderText("/dev/ttyUSB0");
  auto* addPath = new QPushButton("Add path", unitBox);
  removeUnit_ = new QPushButton("Remove", unitBox);
  baud_ = new QComboBox(unitBox);
  for (int speed : kSpeeds) baud_->addItem(QString::number(speed), speed);
  auto* foundRow = new QHBoxLayout;
  foundRow->addWidget(foundPorts_, 1);
  foundRow->addWidget(addFound);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(unitPath_, 1);
  pathRow->addWidget(addPath);
  auto* speedRow = new QHBoxLayout;
  speedRow->addWidget(new QLabel("Speed:", unitBox));
  speedRow->addWidget(baud_);
  speedRow->addStretch(1);
  speedRow->addWidget(removeUnit_);
  auto* unitLayout = new QVBoxLayout(unitBox);
  unitLayout->addWidget(units_);
  unitLayout->addLayout(foundRow);
  unitLayout->addLayout(pathRow);
  unitLayout->addLayout(speedRow);

  // Protection and Auto Verify, as the main window offers them.
  auto* chipBox = new QGroupBox("Programming", this);
  protectionFromHex_ = new QCheckBox("Protection from HEX", chipBox);
  protectionFromHex_->setObjectName("protectionFromHex");
  levelGroup_ = new QButtonGroup(this);
  auto* chipLayout = new QVBoxLayout(chipBox);
  chipLayout->addWidget(protectionFromHex_);
  auto* levelRow = new QHBoxLayout;
  for (int level = 0; level < 4; ++level) {
    levels_[level] = new QRadioButton(kLevelCaptions[level], chipBox);
    levels_[level]->setObjectName(QString("level%1").arg(level));
    levelGroup_->addButton(levels_[level], level);
    levelRow->addWidget(levels_[level]);
  }
  chipLayout->addLayout(levelRow);
  autoVerify_ = new QCheckBox("Auto Verify", chipBox);
  chipLayout->addWidget(autoVerify_);
  target_ = new QSpinBox(chipBox);
  target_->setObjectName("target");
  target_->setRange(0, 9999999);
  target_->setSpecialValueText("no target");
  auto* targetRow = new QHBoxLayout;
  targetRow->addWidget(new QLabel("Chips to make:", chipBox));
  targetRow->addWidget(target_);
  targetRow->addStretch(1);
  chipLayout->addLayout(targetRow);

  // What the station sounds like.
  auto* soundBox = new QGroupBox("Sounds", this);
  failSound_ = new QCheckBox("A sound on each FAIL", soundBox);
  failSound_->setObjectName("failSound");
  passSound_ = new QComboBox(soundBox);
  passSound_->setObjectName("passSound");
  for (const char* sound : kPassSounds) passSound_->addItem(sound, QString(sound));
  auto* soundLayout = new QHBoxLayout(soundBox);
  soundLayout->addWidget(failSound_);
  soundLayout->addSpacing(24);
  soundLayout->addWidget(new QLabel("On each PASS:", soundBox));
  soundLayout->addWidget(passSound_);
  soundLayout->addStretch(1);

  // Serial numbers.
  serial_ = new QGroupBox("Serial numbers", this);
  serial_->setCheckable(true);
  serialAddress_ = new QLineEdit(serial_);
  serialAddress_->setObjectName("serialAddress");
  serialAddress_->setPlaceholderText("flash address in hex, e.g. 3fc0");
  serialFormat_ = new QComboBox(serial_);
  serialFormat_->setObjectName("serialFormat");
  serialFormat_->setEditable(true);  // asciiN takes any N the stamp allows
  serialStart_ = new QLineEdit(serial_);
  serialStart_->setObjectName("serialStart");
  nextSerial_ = new QLabel(serial_);
  auto* serialLayout = new QFormLayout(serial_);
  serialLayout->addRow("Address:", serialAddress_);
  serialLayout->addRow("Format:", serialFormat_);
  serialLayout->addRow("First number:", serialStart_);
  serialLayout->addRow("Next number:", nextSerial_);

  // The records.
  auto* databaseBox = new QGroupBox("Records", this);
  sqlite_ = new QRadioButton("SQLite file", databaseBox);
  postgres_ = new QRadioButton("PostgreSQL", databaseBox);
  auto* databaseKind = new QButtonGroup(this);
  databaseKind->addButton(sqlite_);
  databaseKind->addButton(postgres_);
  database_ = new QLineEdit(databaseBox);
  database_->setObjectName("database");
  auto* browseDatabase = new QPushButton("Choose...", databaseBox);
  auto* kindRow = new QHBoxLayout;
  kindRow->addWidget(sqlite_);
  kindRow->addWidget(postgres_);
  kindRow->addStretch(1);
  auto* databaseRow = new QHBoxLayout;
  databaseRow->addWidget(database_, 1);
  databaseRow->addWidget(browseDatabase);
  auto* databaseLayout = new QVBoxLayout(databaseBox);
  databaseLayout->addLayout(kindRow);
  databaseLayout->addLayout(databaseRow);

  problem_ = new QLabel(this);
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setStyleSheet("color: #c62828; font-weight: bold;");

  auto* layout = new QVBoxLayout(this);
  for (QWidget* box : std::initializer_list<QWidget*>{fileBox, unitBox, chipBox, serial_, databaseBox, soundBox})
    layout->addWidget(box);
  layout->addWidget(problem_);
  layout->addStretch(1);

  editors_ = {hexFile_, browseHex, units_, foundPorts_, addFound, unitPath_, addPath,
              removeUnit_, baud_, protectionFromHex_, autoVerify_, serial_, sqlite_, postgres_,
              database_, browseDatabase, target_, failSound_, passSound_};
  for (QRadioButton* level : levels_) editors_ << level;

  const auto changed = [this] {
    if (loading_) return;
    problem_->setText(Problem());
    emit setupChanged();
  };
  connect(hexFile_, &QLineEdit::editingFinished, this, [this, changed] {
    RefreshHexSummary();
    changed();
  });
  connect(browseHex, &QPushButton::clicked, this, &SetupPanel::browseHexFile);
  connect(addFound, &QPushButton::clicked, this, [this] {
    if (foundPorts_->currentIndex() >= 0) AddUnit(foundPorts_->currentText());
  });
  connect(addPath, &QPushButton::clicked, this, [this] {
    if (AddUnit(unitPath_->text().trimmed())) unitPath_->clear();
  });
  connect(removeUnit_, &QPushButton::clicked, this, [this, changed] {
    if (units_->currentRow() < 0) return;
    units_->removeRow(units_->currentRow());
    changed();
  });
  connect(units_, &QTableWidget::itemChanged, this, changed);
  connect(target_, &QSpinBox::valueChanged, this, changed);
  connect(failSound_, &QCheckBox::toggled, this, changed);
  connect(passSound_, &QComboBox::currentIndexChanged, this, changed);
  connect(baud_, &QComboBox::currentIndexChanged, this, changed);
  connect(protectionFromHex_, &QCheckBox::toggled, this, [this, changed] {
    RefreshProtection();
    changed();
  });
  connect(levelGroup_, &QButtonGroup::idToggled, this, [changed](int, bool on) {
    if (on) changed();
  });
  connect(autoVerify_, &QCheckBox::toggled, this, changed);
  connect(serial_, &QGroupBox::toggled, this, changed);
  connect(serialAddress_, &QLineEdit::textEdited, this, changed);
  connect(serialFormat_, &QComboBox::currentTextChanged, this, changed);
  connect(serialStart_, &QLineEdit::textEdited, this, changed);
  connect(databaseKind, &QButtonGroup::buttonToggled, this, [changed](QAbstractButton*, bool on) {
    if (on) changed();
  });
  // Taken when the user is done with it: each half-typed path would be a database of its own.
  connect(database_, &QLineEdit::editingFinished, this, [this, changed] {
    if (database_->isModified()) changed();
    database_->setModified(false);
  });
  connect(browseDatabase, &QPushButton::clicked, this, &SetupPanel::browseDatabase);

  SetSetup(StationSetup{});
}

StationSetup SetupPanel::Setup() const {
  StationSetup setup;
  setup.hexFile = hexFile_->text().trimmed().toStdString();
  for (int row = 0; row < units_->rowCount(); ++row) {
    const std::string port = units_->item(row, kPort)->text().toStdString();
    setup.units.push_back(port);
    const QString label = units_->item(row, kLabel)->text().trimmed();
    if (!label.isEmpty()) setup.unitLabels[port] = label.toStdString();
    if (units_->item(row, kOn)->checkState() != Qt::Checked) setup.unitsOff.insert(port);
  }
  setup.target = target_->value();
  setup.failSound = failSound_->isChecked();
  setup.passSound = passSound_->currentData().toString().toStdString();
  setup.baud = baud_->currentData().toInt();
  setup.protectionFromHex = protectionFromHex_->isChecked();
  setup.protectionLevel = std::max(0, levelGroup_->checkedId());
  setup.autoVerify = autoVerify_->isChecked();
  setup.serialEnabled = serial_->isChecked();
  setup.serialAddress = ParseAddress(serialAddress_->text()).value_or(0);
  setup.serialFormat = serialFormat_->currentText().trimmed().toStdString();
  setup.serialStart = ParseStart(serialStart_->text()).value_or(1);
  const QString database = database_->text().trimmed();
  setup.database = database.toStdString();
  return setup;
}

void SetupPanel::SetSetup(const StationSetup& setup) {
  loading_ = true;
  hexFile_->setText(QString::fromStdString(setup.hexFile));
  units_->setRowCount(0);
  for (const std::string& unit : setup.units) {
    const auto label = setup.unitLabels.find(unit);
    AddUnitRow(QString::fromStdString(unit),
               label == setup.unitLabels.end() ? QString() : QString::fromStdString(label->second),
               !setup.unitsOff.contains(unit));
  }
  target_->setValue(setup.target);
  failSound_->setChecked(setup.failSound);
  const int sound = passSound_->findData(QString::fromStdString(setup.passSound));
  passSound_->setCurrentIndex(sound >= 0 ? sound : 0);
  const int speed = baud_->findData(setup.baud);
  baud_->setCurrentIndex(speed >= 0 ? speed : 1);
  protectionFromHex_->setChecked(setup.protectionFromHex);
  levels_[std::clamp(setup.protectionLevel, 0, 3)]->setChecked(true);
  autoVerify_->setChecked(setup.autoVerify);
  serial_->setChecked(setup.serialEnabled);
  serialAddress_->setText(QString::number(setup.serialAddress, 16));
  if (!setup.serialFormat.empty()) {
    const QString format = QString::fromStdString(setup.serialFormat);
    if (serialFormat_->findText(format) < 0) serialFormat_->addItem(format);
    serialFormat_->setCurrentText(format);
  }
  serialStart_->setText(QString::number(setup.serialStart));
  const QString database = QString::fromStdString(setup.database);
  (IsPostgresAddress(database) ? postgres_ : sqlite_)->setChecked(true);
  database_->setText(database);
  RefreshHexSummary();
  RefreshProtection();
  loading_ = false;
  problem_->setText(Problem());
}

void SetupPanel::SetFoundPorts(const QStringList& ports) {
  foundPorts_->clear();
  foundPorts_->addItems(ports);
}

void SetupPanel::SetSerialFormats(const QStringList& formats) {
  const QString current = serialFormat_->currentText();
  loading_ = true;
  serialFormat_->clear();
  serialFormat_->addItems(formats);
  if (!current.isEmpty()) {
    if (serialFormat_->findText(current) < 0) serialFormat_->addItem(current);
    serialFormat_->setCurrentText(current);
  }
  loading_ = false;
  problem_->setText(Problem());
}

void SetupPanel::SetNextSerial(std::optional<std::int64_t> next) {
  nextSerial_->setText(next ? QString::number(*next) : QString("(not known yet)"));
}

void SetupPanel::SetEditable(bool editable) {
  for (QWidget* editor : editors_) editor->setEnabled(editable);
  if (editable) RefreshProtection();
}

void SetupPanel::ChooseHexFile(const QString& path) {
  hexFile_->setText(path);
  RefreshHexSummary();
  problem_->setText(Problem());
  emit setupChanged();
}

bool SetupPanel::AddUnit(const QString& port) {
  QString why;
  if (port.isEmpty())
    why = "Give a serial device to add.";
  else if (units_->rowCount() >= kMostUnits)
    why = QString("A station drives at most %1 units.").arg(kMostUnits);
  else if (const auto units = Setup().units; std::find(units.begin(), units.end(), port.toStdString()) != units.end())
    why = port + " is a unit already.";
  else if (!port.startsWith('/') && foundPorts_->findText(port) < 0 &&
           !QRegularExpression("^COM[1-8]$").match(port).hasMatch())
    why = port + " is not a serial device: give COM1 to COM8 or a path such as /dev/ttyUSB0.";
  if (!why.isEmpty()) {
    problem_->setText(why);
    return false;
  }
  AddUnitRow(port, {}, true);
  problem_->setText(Problem());
  emit setupChanged();
  return true;
}

void SetupPanel::AddUnitRow(const QString& port, const QString& label, bool on) {
  const bool wasLoading = loading_;
  loading_ = true;  // one change for the whole row, announced by the caller
  const int row = units_->rowCount();
  units_->insertRow(row);
  auto* onItem = new QTableWidgetItem;
  onItem->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  onItem->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  units_->setItem(row, kOn, onItem);
  auto* portItem = new QTableWidgetItem(port);
  portItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  units_->setItem(row, kPort, portItem);
  auto* labelItem = new QTableWidgetItem(label);
  labelItem->setToolTip("Empty: " + DefaultUnitLabel(port));
  units_->setItem(row, kLabel, labelItem);
  loading_ = wasLoading;
}

void SetupPanel::SetUnitOn(const QString& port, bool on) {
  for (int row = 0; row < units_->rowCount(); ++row) {
    if (units_->item(row, kPort)->text() != port) continue;
    units_->item(row, kOn)->setCheckState(on ? Qt::Checked : Qt::Unchecked);  // announces the change
    return;
  }
}

void SetupPanel::ChooseDatabase(const QString& target) {
  (IsPostgresAddress(target) ? postgres_ : sqlite_)->setChecked(true);
  database_->setText(target);
  problem_->setText(Problem());
  emit setupChanged();
}

QString SetupPanel::NextSerialText() const { return nextSerial_->text(); }

QStringList SetupPanel::HexSummary() const { return hexSummary_->text().split('\n'); }

QString SetupPanel::DatabaseProblem() const {
  const QString target = database_->text().trimmed();
  if (postgres_->isChecked()) {
    if (!IsPostgresAddress(target))
      return "Give the PostgreSQL address as postgresql://user@host/database.";
    // A password written into the address would sit in clear in the set-up file; libpq takes
    // it from ~/.pgpass (or the file PGPASSFILE names) instead.
    if (production::UriHasPassword(target.toStdString()))
      return "Keep the database password in ~/.pgpass, not in the address: the set-up is "
             "stored as plain text.";
  } else if (IsPostgresAddress(target)) {
    return "That is a PostgreSQL address: choose PostgreSQL.";
  }
  return {};
}

QString SetupPanel::Problem() const {
  if (hexFile_->text().trimmed().isEmpty()) return "Choose the HEX file to program.";
  if (!hexLoaded_) return "The HEX file does not load: " + hexSummary_->text();
  if (units_->rowCount() == 0) return "Add the units of this station.";
  if (serial_->isChecked()) {
    if (!ParseAddress(serialAddress_->text()))
      return "The serial number's address is not a hex number.";
    const auto format = production::ParseSerialFormat(serialFormat_->currentText().trimmed().toStdString());
    if (!format)
      return QString("The serial number's format is none of %1.")
          .arg(QString::fromUtf8(production::kSerialFormatNames.data(),
                                 static_cast<qsizetype>(production::kSerialFormatNames.size())));
    const auto start = ParseStart(serialStart_->text());
    if (!start) return "The first serial number is not a decimal number up to 9223372036854775807.";
    // Before any unit is touched: a number that cannot be stamped would fail the first chip
    // and spend its number.
    if (QString range = QString::fromStdString(production::SerialRangeProblem(*format, *start, std::nullopt));
        !range.isEmpty()) {
      range[0] = range[0].toUpper();
      return range + ".";
    }
  }
  return DatabaseProblem();
}

void SetupPanel::RefreshHexSummary() {
  const QString path = hexFile_->text().trimmed();
  if (path.isEmpty()) {
    hexLoaded_ = false;
    hexSummary_->clear();
    return;
  }
  const HexPreview preview = PreviewHexFile(path.toStdString());
  hexLoaded_ = preview.loaded;
  QStringList lines;
  for (const std::string& line : preview.lines) lines << QString::fromStdString(line);
  hexSummary_->setText(lines.join('\n'));
}

void SetupPanel::RefreshProtection() {
  // The levels count only when the file's own protection bytes are not used.
  for (QRadioButton* level : levels_)
    level->setEnabled(protectionFromHex_->isEnabled() && !protectionFromHex_->isChecked());
}

}  // namespace quorvel::station
