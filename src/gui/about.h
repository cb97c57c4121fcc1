#pragma once

#include <memory>

#include <QDialog>

class QLabel;
class QMouseEvent;
class QTimer;

namespace Ui {
class AboutDialog;
}

namespace quorvel {

// The About window. Needs nothing bound; shown modally by the main window's About2Click.
// Its blink timer runs from creation to the end of the run, shown or hidden.
class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

  QLabel* Label3;  // "Quorvel"
  QLabel* Label5;  // "DEMO", blinking
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label4;  // "Software version: 1.0"
  QLabel* Label6;
  QTimer* Timer1;

  // False: the next tick shows "DEMO"; true: it hides it.
  bool BlinkPhase = false;

 public slots:
  void Timer1Timer();
  void FormClick();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<Ui::AboutDialog> ui_;
};

}  // namespace quorvel
