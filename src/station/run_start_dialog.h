#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel::station {

class LineModel;

// What Start and Auto ask before a run: the lot (or work order) and the operator, as a barcode
// scanner types them (its Enter goes on to the next field, then starts), each required where
// the job says so; and, before a job's first chip when it asks for it, its job checksum typed
// from the work order.
class RunStartDialog : public QDialog {
  Q_OBJECT

 public:
  struct Asked {
    QString lot;
    QString operatorName;
    bool lotRequired = false;
    bool operatorRequired = false;
    QString checksum;  // the job checksum to confirm; empty: none asked
  };

  explicit RunStartDialog(const Asked& asked, QWidget* parent = nullptr);
  // Asks what the line's job needs before a run, with the last lot and operator filled in,
  // and gives the line the answers; false when the operator cancelled.
  static bool AskFor(LineModel& line, QWidget* parent);

  QString Lot() const;
  QString OperatorName() const;
  // Why the run cannot start as filled in, or empty.
  QString Problem() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Next(QLineEdit* field);
  void Refresh();

  Asked asked_;
  QLineEdit* lot_;
  QLineEdit* operator_;
  QLineEdit* checksum_ = nullptr;
  QLabel* problem_;
  QPushButton* start_;
};

}  // namespace quorvel::station
