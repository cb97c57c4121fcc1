#pragma once

#include <memory>

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace Ui {
class SerialPortDialog;
}

namespace quorvel {

struct CoreState;
class Display;
class LiveSettings;
class PortDevices;
class SettingsFile;

// The Serial Port dialog. Its two lists are the live copy of the port and speed while the
// program runs, so the GUI panel's port and speed selections forward to PortSelection() and
// friends. Created at start-up after the main window and bound once with Bind() before the
// main window shows; shown modally by the main window's Serialport1Click.
class SerialPortDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SerialPortDialog(QWidget* parent = nullptr);
  ~SerialPortDialog() override;

  // The port it announces the speed on and reopens, the file OK stores into, the display for
  // the main window's idle timer and the port's error box, and the live selections OK stores.
  void Bind(CoreState& state, SettingsFile& settings, Display& display, LiveSettings& live);

  // Selected entry, or LiveSettings::kNoSelection when the user typed into the edit field
  // or an item the list does not have was chosen.
  int PortSelection() const;
  void SetPortSelection(int item);
  int SpeedSelection() const;
  void SetSpeedSelection(int item);

  // The device each COM entry opens, and the user's choice of it (port map).
  PortDevices& Devices() { return *devices_; }

  QLabel* Label1;
  QComboBox* Port_s;
  QLabel* Label2;
  QComboBox* Port_b;
  QLabel* Image1;
  QPushButton* BitBtn1;

 public slots:
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow

 private:
  void FormShow();

  std::unique_ptr<Ui::SerialPortDialog> ui_;
  CoreState* state_ = nullptr;
  SettingsFile* settings_ = nullptr;
  Display* display_ = nullptr;
  LiveSettings* live_ = nullptr;
  PortDevices* devices_ = nullptr;  // owned by Port_s
};

}  // namespace quorvel
