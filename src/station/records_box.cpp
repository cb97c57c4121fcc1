/*
 * Lets the user say where the records go: one text field holds the target, and two radio buttons
 * say how it is to be read. Only the text reaches the set-up through Fill. The radio choice is not
 * stored: Choose works it out again from the text each time a set-up is shown, and Problem reports
 * when the two disagree.
 */
#include "records_box.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "postgres_store.h"

namespace quorvel::station {

namespace {

bool IsPostgresAddress(const QString& target) { return production::IsPostgresAddress(target.toStdString()); }

}  // namespace

RecordsBox::RecordsBox(QWidget* parent) : SetupSection("Records", parent) {
  sqlite_ = new QRadioButton("SQLite file", this);
  postgres_ = new QRadioButton("PostgreSQL", this);
  auto* kind = new QButtonGroup(this);
  kind->addButton(sqlite_);
  kind->addButton(postgres_);
  database_ = new QLineEdit(this);
  database_->setObjectName("database");
  browse_ = new QPushButton("Choose...", this);
  auto* kindRow = new QHBoxLayout;
  kindRow->addWidget(sqlite_);
  kindRow->addWidget(postgres_);
  kindRow->addStretch(1);
  auto* databaseRow = new QHBoxLayout;
  databaseRow->addWidget(database_, 1);
  databaseRow->addWidget(browse_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(kindRow);
  layout->addLayout(databaseRow);

  // Switching from one button to the other toggles both; taking just the one that went on
  // announces the switch once.
  connect(kind, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
    if (on) emit changed();
  });
  // Taken when the user is done with it: each half-typed path would be a database of its own.
  connect(database_, &QLineEdit::editingFinished, this, [this] {
    // editingFinished also comes when focus leaves an untouched field, so the modified flag tells
    // a real edit apart. Clearing it afterwards keeps Return, followed by leaving the field, from
    // announcing the same text twice.
    if (database_->isModified()) emit changed();
    database_->setModified(false);
  });
  connect(browse_, &QPushButton::clicked, this, &RecordsBox::browse);
}

void RecordsBox::Show(const StationSetup& setup) { Choose(QString::fromStdString(setup.database)); }

void RecordsBox::Fill(StationSetup& setup) const { setup.database = database_->text().trimmed().toStdString(); }

void RecordsBox::SetEditable(bool editable) {
  for (QWidget* editor : std::initializer_list<QWidget*>{sqlite_, postgres_, database_, browse_})
    editor->setEnabled(editable);
}

void RecordsBox::Choose(const QString& target) {
  (IsPostgresAddress(target) ? postgres_ : sqlite_)->setChecked(true);
  // setText clears the modified flag, so editingFinished does not announce a target set here.
  database_->setText(target);
}

// Judges the trimmed text, which is what Fill stores.
QString RecordsBox::Problem() const {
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

}  // namespace quorvel::station
