#pragma once

#include <atomic>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QProgressBar>
#include <QThread>

#include "firmware.h"
#include "recording_panel.h"
#include "serial_port.h"

namespace quorvel::testing {

// The panel the small windows are tested with: it records every call in order, keeps the port
// and speed in the Serial Port dialog's lists as the program's own panel does, drives the
// firmware progress window, and carries calls made on a worker over to the UI thread (queued
// for changes, blocking for messages and reads), so widgets are only ever touched on the UI
// thread.
class DialogPanel : public QObject, public RecordingPanel {
 public:
  void Bind(SerialPortDialog* serialPort, FirmwareProgressWindow* firmware) {
    serialPort_ = serialPort;
    firmware_ = firmware;
  }

  // Calls that arrived from a thread other than the UI thread.
  int WorkerCalls() const { return workerCalls_; }
  // The progress bar's value right after each SetFirmwareProgress.
  std::vector<int> firmwareBarValues;

  int PortSelection() override {
    return Ask([this] {
      return serialPort_ ? serialPort_->PortSelection() : RecordingPanel::PortSelection();
    });
  }
  void SetPortSelection(int item) override {
    Apply([this, item] {
      RecordingPanel::SetPortSelection(item);
      if (serialPort_) serialPort_->SetPortSelection(item);
    });
  }
  int SpeedSelection() override {
    return Ask([this] {
      return serialPort_ ? serialPort_->SpeedSelection() : RecordingPanel::SpeedSelection();
    });
  }
  void SetSpeedSelection(int item) override {
    Apply([this, item] {
      RecordingPanel::SetSpeedSelection(item);
      if (serialPort_) serialPort_->SetSpeedSelection(item);
    });
  }

  void ShowMessage(const Message& message) override {
    Ask([this, &message] {
      RecordingPanel::ShowMessage(message);
      return 0;
    });
  }
  void SetMainWindowEnabled(bool enabled) override {
    Apply([this, enabled] { RecordingPanel::SetMainWindowEnabled(enabled); });
  }
  void StopIdleTimer() override {
    Apply([this] { RecordingPanel::StopIdleTimer(); });
  }
  void StartIdleTimer() override {
    Apply([this] { RecordingPanel::StartIdleTimer(); });
  }
  void ShowFirmwareProgress() override {
    Apply([this] {
      RecordingPanel::ShowFirmwareProgress();
      if (firmware_) firmware_->ShowProgress();
    });
  }
  void SetFirmwareProgress(int position) override {
    Apply([this, position] {
      RecordingPanel::SetFirmwareProgress(position);
      if (firmware_) {
        firmware_->SetProgress(position);
        firmwareBarValues.push_back(firmware_->ProgressBar1->value());
      }
    });
  }
  void CloseFirmwareProgress() override {
    Apply([this] {
      RecordingPanel::CloseFirmwareProgress();
      if (firmware_) firmware_->CloseProgress();
    });
  }

 private:
  bool OnUiThread() {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return true;
    ++workerCalls_;
    return false;
  }
  template <class Change>
  void Apply(Change change) {
    if (OnUiThread())
      change();
    else
      QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
  }
  template <class Read>
  std::invoke_result_t<Read> Ask(Read read) {
    if (OnUiThread()) return read();
    std::invoke_result_t<Read> result{};
    QMetaObject::invokeMethod(this, [&] { result = read(); }, Qt::BlockingQueuedConnection);
    return result;
  }

  SerialPortDialog* serialPort_ = nullptr;
  FirmwareProgressWindow* firmware_ = nullptr;
  std::atomic<int> workerCalls_{0};
};

}  // namespace quorvel::testing
