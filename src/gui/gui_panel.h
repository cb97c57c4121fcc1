#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include "common/controls.h"
#include "common/display.h"

namespace quorvel {

class InputBlocker;
class MainWindow;
class SerialPortDialog;
class FirmwareProgressWindow;

// The panel of the desktop program, both display and controls: the main window's widgets, the
// Serial Port dialog's lists and the firmware progress window. Calls made on the UI thread act
// at once; calls from a worker are carried out on the UI thread in the order made, queued for
// changes and blocking for message boxes and for reading a control, so the worker never
// touches a widget.
class GuiPanel : public QObject, public Display, public Controls {
  Q_OBJECT

 public:
  // Shows a box and returns once it is dismissed; tests record instead of showing.
  using MessageBoxHook = std::function<void(const QString& text, const QString& caption)>;

  explicit GuiPanel(MainWindow& window);

  // The windows created after the main window; bound before it shows.
  void Bind(SerialPortDialog& serialPort, FirmwareProgressWindow& firmware);
  void SetMessageBoxHook(MessageBoxHook hook);

  int PortSelection() override;
  void SetPortSelection(int item) override;
  int SpeedSelection() override;
  void SetSpeedSelection(int item) override;
  bool AutoReloadChecked() override;
  void SetAutoReloadChecked(bool checked) override;
  bool AutoVerifyChecked() override;
  void SetAutoVerifyChecked(bool checked) override;

  void ShowMessage(const Message& message) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressMax(int max) override;
  void SetProgressPosition(int position) override;
  int SelectedDeviceIndex() override;
  void SelectDevice(int index) override;
  std::string DeviceEditText() override;
  bool ProtectionFromHexChecked() override;
  int CheckedProtectionLevel() override;
  void EnableProtectionFromHex() override;
  void SetCaption(std::string_view caption) override;
  void SetMainWindowEnabled(bool enabled) override;
  void StopIdleTimer() override;
  void StartIdleTimer() override;
  void ShowFirmwareProgress() override;
  void SetFirmwareProgress(int position) override;
  void CloseFirmwareProgress() override;

  // False while a worker runs: the window then refuses every click, key and shortcut.
  bool MainWindowTakesInput() const;

 signals:
  // The main window has just begun or stopped taking input.
  void mainWindowInputChanged(bool takesInput);
  // Panel 0 has just been given a new text (the idle tick included).
  void statusTextChanged(const QString& text);

 private:
  bool OnUiThread() const { return QThread::currentThread() == thread(); }

  template <class Change>
  void Apply(Change change) {
    if (OnUiThread())
      change();
    else
      QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
  }

  template <class Read>
  auto Ask(Read read) -> std::invoke_result_t<Read> {
    if (OnUiThread()) return read();
    if constexpr (std::is_void_v<std::invoke_result_t<Read>>) {
      QMetaObject::invokeMethod(this, std::move(read), Qt::BlockingQueuedConnection);
    } else {
      std::invoke_result_t<Read> result{};
      QMetaObject::invokeMethod(this, [&] { result = read(); }, Qt::BlockingQueuedConnection);
      return result;
    }
  }

  MainWindow& window_;
  InputBlocker* inputBlocker_;  // owned by the window
  SerialPortDialog* serialPort_ = nullptr;
  FirmwareProgressWindow* firmware_ = nullptr;
  MessageBoxHook messageBox_;
};

}  // namespace quorvel
