#pragma once

#include <memory>

#include <QDialog>

class QLabel;
class QPushButton;
class QShowEvent;

namespace Ui {
class VersionDialog;
}

namespace quorvel {

struct CoreState;
class Display;

// The Firmware Version window: asks the programmer unit for its device type and its two
// versions while it is being shown, before it appears. Bound once with Bind(); shown modally
// by the main window's Version1Click. The idle timer is stopped while it is open and started
// again however it closes (OK, close box, Escape).
class VersionDialog : public QDialog {
  Q_OBJECT

 public:
  explicit VersionDialog(QWidget* parent = nullptr);
  ~VersionDialog() override;

  void Bind(CoreState& state, Display& display);

  QLabel* Label1;
  QLabel* k1;  // device type
  QLabel* Label3;
  QLabel* k2;  // software version
  QLabel* Label5;
  QLabel* k3;  // hardware version
  QLabel* Image1;
  QPushButton* BitBtn1;

 public slots:
  void BitBtn1Click();
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow

 private:
  void FormShow();

  std::unique_ptr<Ui::VersionDialog> ui_;
  CoreState* state_ = nullptr;
  Display* display_ = nullptr;
};

}  // namespace quorvel
