/*
 * Edits the serial numbering part of the set-up as text and turns it into numbers only when asked.
 * Show() writes the set-up into the fields and Fill() reads them back, putting defaults where a
 * text cannot be read. Problem() parses the same texts again, so it still reports what Fill() had
 * to replace.
 */
#include "serial_numbers_box.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "serial_stamp.h"

namespace quorvel::station {

namespace {

// Hex with or without "0x": "3fc0" and "0x3FC0" both give 16320. Empty text, other characters and
// values over 32 bits, such as "100000000", give nothing.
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

SerialNumbersBox::SerialNumbersBox(QWidget* parent) : SetupSection("Serial numbers", parent) {
  setCheckable(true);
  address_ = new QLineEdit(this);
  address_->setObjectName("serialAddress");
  address_->setPlaceholderText("flash address in hex, e.g. 3fc0");
  format_ = new QComboBox(this);
  format_->setObjectName("serialFormat");
  format_->setEditable(true);  // asciiN takes any N the stamp allows
  start_ = new QLineEdit(this);
  start_->setObjectName("serialStart");
  next_ = new QLabel(this);
  auto* layout = new QFormLayout(this);
  layout->addRow("Address:", address_);
  layout->addRow("Format:", format_);
  layout->addRow("First number:", start_);
  layout->addRow("Next number:", next_);

  // The line edits use textEdited, which setText() does not send. The check and the format do
  // signal when set from code, so whoever calls Show() or SetFormats() has to ignore `changed`
  // meanwhile.
  connect(this, &QGroupBox::toggled, this, &SerialNumbersBox::changed);
  connect(address_, &QLineEdit::textEdited, this, &SerialNumbersBox::changed);
  connect(format_, &QComboBox::currentTextChanged, this, &SerialNumbersBox::changed);
  connect(start_, &QLineEdit::textEdited, this, &SerialNumbersBox::changed);
}

void SerialNumbersBox::Show(const StationSetup& setup) {
  setChecked(setup.serialEnabled);
  address_->setText(QString::number(setup.serialAddress, 16));
  // An empty format in the set-up leaves the one now chosen in place.
  if (!setup.serialFormat.empty()) ChooseFormat(QString::fromStdString(setup.serialFormat));
  start_->setText(QString::number(setup.serialStart));
}

void SerialNumbersBox::Fill(StationSetup& setup) const {
  setup.serialEnabled = isChecked();
  // An unreadable address becomes 0 and an unreadable first number 1, so a set-up taken while the
  // user is still typing holds valid values, not the typed text.
  setup.serialAddress = ParseAddress(address_->text()).value_or(0);
  setup.serialFormat = format_->currentText().trimmed().toStdString();
  setup.serialStart = ParseStart(start_->text()).value_or(1);
}

void SerialNumbersBox::SetEditable(bool editable) { setEnabled(editable); }

void SerialNumbersBox::SetFormats(const QStringList& formats) {
  // Kept before clear() empties the text too. With nothing chosen before, the first format offered
  // becomes the current one.
  const QString current = format_->currentText();
  format_->clear();
  format_->addItems(formats);
  if (!current.isEmpty()) ChooseFormat(current);
}

void SerialNumbersBox::ChooseFormat(const QString& format) {
  // A format outside the list, say "ascii12" from a saved set-up, is added to it rather than lost.
  if (format_->findText(format) < 0) format_->addItem(format);
  format_->setCurrentText(format);
}

void SerialNumbersBox::SetNextSerial(std::optional<std::int64_t> next) {
  next_->setText(next ? QString::number(*next) : QString("(not known yet)"));
}

QString SerialNumbersBox::NextSerialText() const { return next_->text(); }

QString SerialNumbersBox::Problem() const {
  // Numbering that is off has no problem, whatever its fields hold.
  if (!isChecked()) return {};
  if (!ParseAddress(address_->text())) return "The serial number's address is not a hex number.";
  const auto format = production::ParseSerialFormat(format_->currentText().trimmed().toStdString());
  if (!format)
    return QString("The serial number's format is none of %1.")
        .arg(QString::fromUtf8(production::kSerialFormatNames.data(),
                               static_cast<qsizetype>(production::kSerialFormatNames.size())));
  const auto start = ParseStart(start_->text());
  if (!start) return "The first serial number is not a decimal number up to 9223372036854775807.";
  // Before any unit is touched: a number that cannot be stamped would fail the first chip
  // and spend its number.
  if (QString range = QString::fromStdString(production::SerialRangeProblem(*format, *start, std::nullopt));
      !range.isEmpty()) {
    range[0] = range[0].toUpper();
    return range + ".";
  }
  return {};
}

}  // namespace quorvel::station
