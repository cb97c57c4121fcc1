/*
 * Joins the boxes of the set-up into one StationSetup and one verdict on it. Setup() lets each
 * section fill in its part, and SetSetup() shows a whole set-up in all of them. A section's change
 * goes through Changed() to Announce(), which renews the problem line and emits setupChanged(),
 * unless loading_ says the panel itself is writing to the boxes.
 */
#include "setup_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "hex_file_box.h"
#include "programming_box.h"
#include "records_box.h"
#include "serial_numbers_box.h"
#include "sounds_box.h"
#include "units_box.h"

namespace quorvel::station {

SetupPanel::SetupPanel(QWidget* parent) : QWidget(parent) {
  // Made in the order Tab goes through them; shown in the order of sections_.
  hexFile_ = new HexFileBox(this);
  units_ = new UnitsBox(this);
  programming_ = new ProgrammingBox(this);
  sounds_ = new SoundsBox(this);
  serial_ = new SerialNumbersBox(this);
  records_ = new RecordsBox(this);
  sections_ = {hexFile_, units_, programming_, serial_, records_, sounds_};

  problem_ = new QLabel(this);
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setStyleSheet("color: #c62828; font-weight: bold;");

  auto* layout = new QVBoxLayout(this);
  for (SetupSection* section : sections_) {
    layout->addWidget(section);
    connect(section, &SetupSection::changed, this, &SetupPanel::Changed);
  }
  layout->addWidget(problem_);
  layout->addStretch(1);

  // A refusal takes the problem line until the next change or set-up shown writes Problem() there
  // again.
  connect(units_, &UnitsBox::refused, problem_, &QLabel::setText);
  connect(hexFile_, &HexFileBox::browse, this, &SetupPanel::browseHexFile);
  connect(records_, &RecordsBox::browse, this, &SetupPanel::browseDatabase);

  // Shows the defaults, so the boxes and the problem line agree before any saved set-up arrives.
  SetSetup(StationSetup{});
}

StationSetup SetupPanel::Setup() const {
  StationSetup setup;
  for (const SetupSection* section : sections_) section->Fill(setup);
  return setup;
}

void SetupPanel::SetSetup(const StationSetup& setup) {
  // Some boxes signal a change even when set from code. Without this flag each would announce a
  // set-up only partly shown, and the window would keep that mixture.
  loading_ = true;
  for (SetupSection* section : sections_) section->Show(setup);
  loading_ = false;
  // Changed() did nothing meanwhile, so the problem line is renewed here, without setupChanged().
  problem_->setText(Problem());
}

void SetupPanel::SetFoundPorts(const QStringList& ports) { units_->SetFoundPorts(ports); }

void SetupPanel::SetSerialFormats(const QStringList& formats) {
  // Refilling the list passes through other format texts, and these are not changes by the user.
  loading_ = true;
  serial_->SetFormats(formats);
  loading_ = false;
  problem_->setText(Problem());
}

void SetupPanel::SetNextSerial(std::optional<std::int64_t> next) { serial_->SetNextSerial(next); }

void SetupPanel::SetSoundDevices(const QStringList& devices) { sounds_->SetDevices(devices); }

void SetupPanel::SetEditable(bool editable) {
  for (SetupSection* section : sections_) section->SetEditable(editable);
}

void SetupPanel::ChooseHexFile(const QString& path) {
  hexFile_->Choose(path);
  // Called directly rather than through Changed(), so a file chosen from code is announced like a
  // typed one.
  Announce();
}

bool SetupPanel::AddUnit(const QString& port) { return units_->Add(port); }

void SetupPanel::SetUnitOn(const QString& port, bool on) { units_->SetOn(port, on); }

void SetupPanel::ChooseDatabase(const QString& target) {
  records_->Choose(target);
  Announce();
}

QString SetupPanel::NextSerialText() const { return serial_->NextSerialText(); }

QStringList SetupPanel::HexSummary() const { return hexFile_->Summary(); }

QString SetupPanel::DatabaseProblem() const { return records_->Problem(); }

// Gives one reason at a time, in a fixed order: HEX file, units, serial numbers, database. With no
// units and a bad serial address, only the missing units are named.
QString SetupPanel::Problem() const {
  if (QString problem = hexFile_->Problem(); !problem.isEmpty()) return problem;
  if (units_->Count() == 0) return "Add the units of this station.";
  if (QString problem = serial_->Problem(); !problem.isEmpty()) return problem;
  return DatabaseProblem();
}

void SetupPanel::Changed() {
  if (!loading_) Announce();
}

void SetupPanel::Announce() {
  problem_->setText(Problem());
  emit setupChanged();
}

}  // namespace quorvel::station
