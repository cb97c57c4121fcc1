#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <QMainWindow>
#include <QString>

class QCloseEvent;
class QFileDialog;
class QLabel;
class QShowEvent;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace quorvel {

struct CoreState;
class GuiPanel;
class SettingsFile;
class SerialPortDialog;
class VersionDialog;
class AboutDialog;
class FirmwareProgressWindow;

// The main window: the protection panel, the device list, the six buttons, the progress bar,
// the status bar and the menu, with every handler. Program, Read and Write run on a worker
// thread; everything else runs here on the UI thread. Its create event runs in the
// constructor, its show event the first time it is shown.
class MainWindow : public QMainWindow {
  Q_OBJECT

  std::unique_ptr<Ui::MainWindow> form_;  // before ui, which refers to it

 public:
  // Runs a configured file dialog and returns the chosen path, or nothing when cancelled.
  // Tests answer instead of a user.
  using FileDialogHook = std::function<std::optional<QString>(QFileDialog& dialog)>;

  static constexpr int kClientWidth = 432;
  static constexpr int kClientHeight = 319;
  static constexpr int kIdleMillis = 1000;

  MainWindow(CoreState& core, SettingsFile& settings);
  ~MainWindow() override;

  // The windows created after this one; bound before it shows.
  void Bind(SerialPortDialog& serialPort, VersionDialog& version, AboutDialog& about,
            FirmwareProgressWindow& firmware);
  GuiPanel& WindowPanel() { return *panel_; }
  void SetFileDialogHook(FileDialogHook hook);

  // A Program, Read, Write or firmware sender is still running (the window will not close).
  bool WorkerRunning() const { return !workerDone_; }
  // Waits for a running worker, serving its calls to the UI thread meanwhile.
  void JoinWorker();

  // The form's controls, under their own names, as its .ui file makes them (ui_prog.h).
  const Ui::MainWindow& ui;
  // What the code adds to the form: the status bar's panels, the idle timer, the file dialogs.
  std::array<QLabel*, 3> Stat_b_Panels{};  // panels 0, 1 and 2, left to right

  QTimer* Timer1;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;
  QFileDialog* OpenDialog2;

 public slots:
  void Timer1Timer();

  void BitBtn5Click();  // Load HEX
  // Load HEX of a file named on the command line, as if chosen in the dialog.
  void LoadHexFileNamed(const QString& path);
  void Device1Click();
  void BitBtn4Click();  // Reload HEX
  void Reload1Click();
  void BitBtn6Click();  // Save HEX
  void SaveHEX1Click();
  void Exit1Click();
  void BitBtn7Click();  // Reset
  void Reset1Click();
  void BitBtn1Click();  // Identify
  void Identyfy1Click();
  void BitBtn2Click();  // Program
  void Write1Click();
  void Read1Click();
  void verify1Click();
  void Erase1Click();
  void ReadID1Click();
  void SecureDevice1Click();
  void Prot_1Click();
  void Prot_2Click();
  void Prot_3Click();
  void Prot_4Click();
  void Prot_boxClick();
  void Serialport1Click();
  void AutoVerify1Click();
  void AutoReload1Click();
  void UpgradeFirmware1Click();
  void Version1Click();
  void About2Click();

 protected:
  void showEvent(QShowEvent* event) override;    // FormShow
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  void FormCreate();
  void FormShow();
  void SetUpLook();
  void ConnectHandlers();
  void ShowProtectionLevel(int level);
  std::optional<QString> RunFileDialog(QFileDialog& dialog);
  // Runs a handler's body; an exception that escapes it is reported in an error box.
  void Guarded(const std::function<void()>& body);
  void StartWorker(std::function<void()> sequence);

  CoreState& core_;
  SettingsFile& settings_;
  std::unique_ptr<GuiPanel> panel_;
  SerialPortDialog* serialPort_ = nullptr;
  VersionDialog* version_ = nullptr;
  AboutDialog* about_ = nullptr;
  FirmwareProgressWindow* firmware_ = nullptr;
  FileDialogHook fileDialog_;
  std::thread worker_;
  std::atomic<bool> workerDone_{true};
};

}  // namespace quorvel
