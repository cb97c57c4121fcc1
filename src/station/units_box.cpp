/*
 * Edits the station's units as table rows, one per port, plus one speed shared by them all. The
 * widgets are the only store: Show loads a setup into them and Fill reads them back out. Both
 * buttons for adding go through Add, which asks WhyNotAdd first and then has AddRow build the row.
 * The flag adding_ mutes the table's own signal while a row is built, so a new unit is announced
 * once, by Add, and loading rows in Show not at all.
 */
#include "units_box.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include "unit_label.h"

namespace quorvel::station {

namespace {

// Show falls back to the entry at index 1, 57600, so reordering these changes that default.
constexpr int kSpeeds[] = {38400, 57600, 115200};
// Numbers the table's columns, so the order must match the header labels set in the constructor.
enum UnitColumn { kOn, kPort, kLabel };

}  // namespace

UnitsBox::UnitsBox(QWidget* parent) : SetupSection("Units", parent) {
  units_ = new QTableWidget(0, 3, this);
  units_->setHorizontalHeaderLabels({"On", "Port", "Label"});
  units_->horizontalHeader()->setSectionResizeMode(kOn, QHeaderView::ResizeToContents);
  units_->horizontalHeader()->setSectionResizeMode(kPort, QHeaderView::Stretch);
  units_->horizontalHeader()->setSectionResizeMode(kLabel, QHeaderView::Stretch);
  units_->verticalHeader()->hide();
  units_->setSelectionBehavior(QAbstractItemView::SelectRows);
  units_->setSelectionMode(QAbstractItemView::SingleSelection);
  units_->setToolTip("The label is the unit's name on its tile; empty: from its port");
  units_->setMinimumHeight(160);
  foundPorts_ = new QComboBox(this);
  foundPorts_->setPlaceholderText("no serial devices found");
  addFound_ = new QPushButton("Add", this);
  unitPath_ = new QLineEdit(this);
  unitPath_->setPlaceholderText("/dev/ttyUSB0");
  addPath_ = new QPushButton("Add path", this);
  removeUnit_ = new QPushButton("Remove", this);
  baud_ = new QComboBox(this);
  // The number goes in twice: as text to show, and as data for findData in Show and currentData in
  // Fill.
  for (int speed : kSpeeds) baud_->addItem(QString::number(speed), speed);
  auto* foundRow = new QHBoxLayout;
  foundRow->addWidget(foundPorts_, 1);
  foundRow->addWidget(addFound_);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(unitPath_, 1);
  pathRow->addWidget(addPath_);
  auto* speedRow = new QHBoxLayout;
  speedRow->addWidget(new QLabel("Speed:", this));
  speedRow->addWidget(baud_);
  speedRow->addStretch(1);
  speedRow->addWidget(removeUnit_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(units_);
  layout->addLayout(foundRow);
  layout->addLayout(pathRow);
  layout->addLayout(speedRow);

  // The index is -1 while the list is empty, and then a click does nothing.
  connect(addFound_, &QPushButton::clicked, this, [this] {
    if (foundPorts_->currentIndex() >= 0) Add(foundPorts_->currentText());
  });
  // The path is cleared only once its unit is added; a refused one stays to be corrected.
  connect(addPath_, &QPushButton::clicked, this, [this] {
    if (Add(unitPath_->text().trimmed())) unitPath_->clear();
  });
  // Removing a row raises no itemChanged, so the change is announced here; with no row selected
  // there is nothing to remove.
  connect(removeUnit_, &QPushButton::clicked, this, [this] {
    if (units_->currentRow() < 0) return;
    units_->removeRow(units_->currentRow());
    emit changed();
  });
  connect(units_, &QTableWidget::itemChanged, this, [this] {
    if (!adding_) emit changed();
  });
  // Connected after the speeds are filled in, since the first item added becomes the current one
  // and would count as a change.
  connect(baud_, &QComboBox::currentIndexChanged, this, &UnitsBox::changed);
}

// Replaces the rows shown. A unit without an entry in unitLabels gets an empty label, and one not
// in unitsOff is on.
void UnitsBox::Show(const StationSetup& setup) {
  units_->setRowCount(0);
  for (const std::string& unit : setup.units) {
    const auto label = setup.unitLabels.find(unit);
    AddRow(QString::fromStdString(unit),
           label == setup.unitLabels.end() ? QString() : QString::fromStdString(label->second),
           !setup.unitsOff.contains(unit));
  }
  const int speed = baud_->findData(setup.baud);
  baud_->setCurrentIndex(speed >= 0 ? speed : 1);
}

// Only appends and inserts, clearing nothing, so units already in the given setup stay there. A
// blank label and a ticked box write no entry, which Show reads back as no label and on.
void UnitsBox::Fill(StationSetup& setup) const {
  for (int row = 0; row < units_->rowCount(); ++row) {
    const std::string port = units_->item(row, kPort)->text().toStdString();
    setup.units.push_back(port);
    const QString label = units_->item(row, kLabel)->text().trimmed();
    if (!label.isEmpty()) setup.unitLabels[port] = label.toStdString();
    if (units_->item(row, kOn)->checkState() != Qt::Checked) setup.unitsOff.insert(port);
  }
  setup.baud = baud_->currentData().toInt();
}

void UnitsBox::SetEditable(bool editable) {
  // The list's type is spelled out because the editors are of different classes, from which no
  // common type can be deduced.
  for (QWidget* editor : std::initializer_list<QWidget*>{units_, foundPorts_, addFound_, unitPath_, addPath_,
                                                         removeUnit_, baud_})
    editor->setEnabled(editable);
}

void UnitsBox::SetFoundPorts(const QStringList& ports) {
  foundPorts_->clear();
  foundPorts_->addItems(ports);
}

bool UnitsBox::Add(const QString& port) {
  if (const QString why = WhyNotAdd(port); !why.isEmpty()) {
    emit refused(why);
    return false;
  }
  AddRow(port, {}, true);
  emit changed();
  return true;
}

// Gives the reason for a refusal, or an empty string when the port may be added. A name passes if
// it starts with a slash, is in the found list, or is COM1 to COM8: "COM9" is refused unless it
// was found. Whether the device exists is not checked.
QString UnitsBox::WhyNotAdd(const QString& port) const {
  if (port.isEmpty()) return "Give a serial device to add.";
  if (units_->rowCount() >= kMostUnits) return QString("A station drives at most %1 units.").arg(kMostUnits);
  for (int row = 0; row < units_->rowCount(); ++row)
    if (units_->item(row, kPort)->text() == port) return port + " is a unit already.";
  if (!port.startsWith('/') && foundPorts_->findText(port) < 0 &&
      !QRegularExpression("^COM[1-8]$").match(port).hasMatch())
    return port + " is not a serial device: give COM1 to COM8 or a path such as /dev/ttyUSB0.";
  return {};
}

// Checks nothing itself; Add does that before calling.
void UnitsBox::AddRow(const QString& port, const QString& label, bool on) {
  adding_ = true;  // one change for the whole row, announced by the caller
  const int row = units_->rowCount();
  units_->insertRow(row);
  auto* onItem = new QTableWidgetItem;
  onItem->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  onItem->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  units_->setItem(row, kOn, onItem);
  auto* portItem = new QTableWidgetItem(port);
  // The port is not editable: labels and off marks are stored under it, and typing over it would
  // bypass WhyNotAdd.
  portItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  units_->setItem(row, kPort, portItem);
  auto* labelItem = new QTableWidgetItem(label);
  labelItem->setToolTip("Empty: " + DefaultUnitLabel(port));
  units_->setItem(row, kLabel, labelItem);
  adding_ = false;
}

// Finds the row by its port; an unknown port changes nothing.
void UnitsBox::SetOn(const QString& port, bool on) {
  for (int row = 0; row < units_->rowCount(); ++row) {
    if (units_->item(row, kPort)->text() != port) continue;
    units_->item(row, kOn)->setCheckState(on ? Qt::Checked : Qt::Unchecked);  // announces the change
    return;
  }
}

int UnitsBox::Count() const { return units_->rowCount(); }

}  // namespace quorvel::station
