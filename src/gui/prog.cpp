/*
 * Builds the main window and turns its buttons and menu items into calls on the device, HEX file
 * and settings functions, which reach the controls through panel_. After construction, Bind() must
 * run before the window is shown or one of the small windows is opened. Handler bodies that can
 * fail go through Guarded(). Program, Write, Read and the firmware sender go through StartWorker()
 * onto one worker thread, while the other device commands finish on the UI thread before their
 * handler returns. Both threads share workerDone_, which makes closeEvent() refuse to close and
 * tells JoinWorker() when to stop waiting.
 */
#include "prog.h"

#include <exception>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include "about.h"
#include "common/core_error.h"
#include "core_state.h"
#include "device/device_commands.h"
#include "device/identification.h"
#include "device/protection.h"
#include "common/system_texts.h"
#include "firmware.h"
#include "deselect_when_edited.h"
#include "framework_error.h"
#include "gui_panel.h"
#include "hexfile/hex_loader.h"
#include "hexfile/hex_writer.h"
#include "link/programmer_port.h"
#include "serial_port.h"
#include "settings/settings_file.h"
#include "ui_prog.h"
#include "version.h"

namespace quorvel {
namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// Internal Write, External Write, External Read for each protection level.
constexpr bool kLevelAllows[4][3] = {
    {true, true, true},
    {true, true, false},
    {true, false, false},
    {false, false, false},
};

// Changes one role in a copy of the label's palette and sets it back, so its other colours stay as
// they were.
void ShowAllowed(QLabel* label, bool allowed) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, allowed ? kGreen : kRed);
  label->setPalette(palette);
  label->setText(allowed ? "Enabled" : "Disabled");
  // The two words differ in width, so the label is fitted again after each change; otherwise
  // "Disabled" could be cut off at the width of "Enabled".
  label->adjustSize();
}

}  // namespace

MainWindow::MainWindow(CoreState& core, SettingsFile& settings)
    : form_(std::make_unique<Ui::MainWindow>()), ui(*form_), core_(core), settings_(settings) {
  form_->setupUi(this);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kIdleMillis);

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setNameFilter("Intel HEX file (*.hex)");
  OpenDialog1->setDefaultSuffix("hex");
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setNameFilter("Intel HEX file (*.hex)");
  // A name typed without an extension gets this one: "blink" comes back as "blink.hex".
  SaveDialog1->setDefaultSuffix("hex");
  SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog2 = CreateOpenDialog2(this);

  // The order of these four steps matters. SetUpLook() creates the status bar's panels and gives
  // the controls their first state before any signal is connected, and panel_ must exist before
  // FormCreate(), because Guarded() reports through it.
  SetUpLook();
  panel_ = std::make_unique<GuiPanel>(*this);
  ConnectHandlers();
  FormCreate();
}

// The worker uses panel_ and core_ through this object, so it has to end before the members go.
// Destroying a std::thread that is still joinable would also end the program.
MainWindow::~MainWindow() { JoinWorker(); }

// Keeps addresses, not copies, so the four windows must live as long as this one can use them.
void MainWindow::Bind(SerialPortDialog& serialPort, VersionDialog& version, AboutDialog& about,
                      FirmwareProgressWindow& firmware) {
  serialPort_ = &serialPort;
  version_ = &version;
  about_ = &about;
  firmware_ = &firmware;
  panel_->Bind(serialPort, firmware);
}

// An empty hook brings the real dialogs back, since RunFileDialog() tests it before calling it.
void MainWindow::SetFileDialogHook(FileDialogHook hook) { fileDialog_ = std::move(hook); }

void MainWindow::SetUpLook() {
  // A fixed single border with system menu and minimise box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  // The frame runs through the middle of the title, so the contents placed just below the
  // title stay clear of it.
  setStyleSheet(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }");

  // Labels size themselves to their text, the way the form's labels do.
  for (QLabel* label : {ui.Label4, ui.Label3, ui.Label2, ui.Prot_l1, ui.Prot_l2, ui.Prot_l3,
                        ui.Label1, ui.Label8})
    label->adjustSize();
  // All three start as "Enabled", the same picture that Prot_1Click() gives from row 0 of
  // kLevelAllows.
  for (QLabel* label : {ui.Prot_l1, ui.Prot_l2, ui.Prot_l3}) ShowAllowed(label, true);

  QStyle* look = style();
  const std::pair<QPushButton*, QStyle::StandardPixmap> pictures[] = {
      {ui.BitBtn1, QStyle::SP_FileDialogContentsView}, {ui.BitBtn5, QStyle::SP_DialogOpenButton},
      {ui.BitBtn6, QStyle::SP_DialogSaveButton},       {ui.BitBtn4, QStyle::SP_BrowserReload},
      {ui.BitBtn7, QStyle::SP_DialogResetButton},      {ui.BitBtn2, QStyle::SP_ArrowDown},
  };
  for (const auto& [button, picture] : pictures) {
    button->setIcon(look->standardIcon(picture));
    button->setIconSize(QSize(32, 32));
    button->setAutoDefault(false);
  }

  // Entries of the device list, but none selected; the edit text names the largest chip.
  ui.Dev->setCurrentIndex(-1);
  // Must follow setCurrentIndex(-1), which clears the edit text.
  ui.Dev->setEditText("CY8C27243");
  DeselectWhenEdited(ui.Dev);

  // Three panels: 150, 150 and the rest of the width.
  ui.Stat_b->setSizeGripEnabled(false);
  // 319 - 300 makes the bar 19 pixels high. The central widget below is given what is left, 319 -
  // 19 = 300, so a change to either number moves the border between the two.
  ui.Stat_b->setFixedHeight(kClientHeight - 300);
  const char* initialTexts[3] = {"Operation: none", "Mode: none", "Voltage: none"};
  for (int i = 0; i < 3; ++i) {
    QLabel* panel = new QLabel(initialTexts[i], ui.Stat_b);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setContentsMargins(2, 0, 2, 0);
    if (i < 2) {
      panel->setFixedWidth(150);
      ui.Stat_b->addWidget(panel);
    } else {
      ui.Stat_b->addWidget(panel, 1);
    }
    // Kept because later texts are written straight into these labels, as Timer1Timer() does for
    // panels 1 and 2.
    Stat_b_Panels[i] = panel;
  }

  // F10 opens the menu, as desktops have it; Alt and the underlined letter open each one.
  connect(new QShortcut(Qt::Key_F10, this), &QShortcut::activated, this,
          [this] { ui.Menu_T->setActiveAction(ui.File1->menuAction()); });

  centralWidget()->setFixedSize(kClientWidth, kClientHeight - ui.Stat_b->height());
  // The menu bar is not part of the client height, so its own height is added: a bar of 22 pixels
  // gives a window fixed at 432 by 341. The size hint is used because the bar has not been laid
  // out before the first show.
  setFixedSize(kClientWidth, ui.Menu_T->sizeHint().height() + kClientHeight);
  if (const QScreen* screen = this->screen()) {
    QRect placed = frameGeometry();
    // Centres within the area that desktop bars leave free. The size has to be fixed before this,
    // as the rectangle being moved is the window's current one.
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }
}

// The buttons are connected by clicked() and the menu items by triggered(), which report a user's
// action. Setting a radio button, check box or menu item from code with setChecked() therefore
// does not run its handler.
void MainWindow::ConnectHandlers() {
  connect(Timer1, &QTimer::timeout, this, &MainWindow::Timer1Timer);
  connect(ui.BitBtn5, &QPushButton::clicked, this, &MainWindow::BitBtn5Click);
  connect(ui.BitBtn4, &QPushButton::clicked, this, &MainWindow::BitBtn4Click);
  connect(ui.BitBtn6, &QPushButton::clicked, this, &MainWindow::BitBtn6Click);
  connect(ui.BitBtn7, &QPushButton::clicked, this, &MainWindow::BitBtn7Click);
  connect(ui.BitBtn1, &QPushButton::clicked, this, &MainWindow::BitBtn1Click);
  connect(ui.BitBtn2, &QPushButton::clicked, this, &MainWindow::BitBtn2Click);
  connect(ui.Prot_1, &QRadioButton::clicked, this, &MainWindow::Prot_1Click);
  connect(ui.Prot_2, &QRadioButton::clicked, this, &MainWindow::Prot_2Click);
  connect(ui.Prot_3, &QRadioButton::clicked, this, &MainWindow::Prot_3Click);
  connect(ui.Prot_4, &QRadioButton::clicked, this, &MainWindow::Prot_4Click);
  connect(ui.Prot_box, &QCheckBox::clicked, this, &MainWindow::Prot_boxClick);

  const std::pair<QAction*, void (MainWindow::*)()> items[] = {
      {ui.Device1, &MainWindow::Device1Click},
      {ui.SaveHEX1, &MainWindow::SaveHEX1Click},
      {ui.Reload1, &MainWindow::Reload1Click},
      {ui.Exit1, &MainWindow::Exit1Click},
      {ui.Reset1, &MainWindow::Reset1Click},
      {ui.Identyfy1, &MainWindow::Identyfy1Click},
      {ui.Write1, &MainWindow::Write1Click},
      {ui.Read1, &MainWindow::Read1Click},
      {ui.verify1, &MainWindow::verify1Click},
      {ui.Erase1, &MainWindow::Erase1Click},
      {ui.ReadID1, &MainWindow::ReadID1Click},
      {ui.SecureDevice1, &MainWindow::SecureDevice1Click},
      {ui.Serialport1, &MainWindow::Serialport1Click},
      {ui.AutoVerify1, &MainWindow::AutoVerify1Click},
      {ui.AutoReload1, &MainWindow::AutoReload1Click},
      {ui.UpgradeFirmware1, &MainWindow::UpgradeFirmware1Click},
      {ui.Version1, &MainWindow::Version1Click},
      {ui.About2, &MainWindow::About2Click},
  };
  // triggered() also carries the item's checked state; Qt drops it, because the handlers take no
  // argument.
  for (const auto& [item, handler] : items) connect(item, &QAction::triggered, this, handler);
}

// Keeps exceptions from travelling through Qt's event loop, which cannot pass them on. The rest of
// the body is skipped after a throw, and whatever it had changed by then stays changed.
void MainWindow::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    panel_->ShowMessage(CurrentExceptionMessage());
  }
}

// ---- The window's own events ------------------------------------------------------------

void MainWindow::FormCreate() {
  // Runs inside the constructor, before Bind(), so nothing here may use the small windows.
  ui.Prot_box->setEnabled(false);
  // A failure is shown in a box and construction goes on.
  Guarded([&] { settings_.EnsureSettingsFile(); });
}

// Show events from the window system, such as restoring a minimised window, are spontaneous and
// must not read the settings and open the port again. A show() from the program after a hide() is
// not, and would run FormShow() once more.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void MainWindow::FormShow() {
  // A settings byte that is not a digit ends the show here: no port, no idle timer.
  Guarded([&] {
    settings_.ReadOptionFlags(*panel_);
    settings_.ReadPortSelection(*panel_);
    // panel_ goes in twice, once as the display and once as the live selections. Those were filled
    // by ReadPortSelection(), so the read has to come first.
    OpenSelectedPort(core_.link, *panel_, *panel_);
    Timer1->setInterval(kIdleMillis);
    // Called by hand so that the idle texts appear at once and not at the first timeout, 1000 ms
    // later.
    Timer1Timer();
    Timer1->start();
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A worker owns the port and the image until it ends; it cannot be cut short.
  if (WorkerRunning()) {
    // The request is dropped, not postponed: the user has to close the window again once the
    // worker has ended.
    event->ignore();
    return;
  }
  Timer1->stop();
  CloseProgrammerPort(core_.link);
  event->accept();
}

// Writes fixed texts; nothing is measured or asked of the unit. The timer repeats, so while it
// runs, a text left in these panels lasts one second at the longest. Code that needs its text to
// stay must stop the timer first.
void MainWindow::Timer1Timer() {
  panel_->SetStatusText(texts::kOperationIdle);
  Stat_b_Panels[2]->setText("Voltage: 5V");
  Stat_b_Panels[1]->setText("Mode: Reset");
}

void MainWindow::Exit1Click() { QCoreApplication::quit(); }

// ---- Workers -------------------------------------------------------------------------------

void MainWindow::StartWorker(std::function<void()> sequence) {
  // A finished thread stays joinable until it is joined, and assigning a new thread to worker_ in
  // that state would end the program.
  if (worker_.joinable()) worker_.join();  // the last one has already ended
  // The sequence disables the window itself once it runs; doing it here as well leaves no
  // moment in which a second click could start another command.
  panel_->SetMainWindowEnabled(false);
  // Must be cleared before the thread starts. Done afterwards, it could overwrite the true set by
  // a very short sequence, and closeEvent() would then refuse for good.
  workerDone_ = false;
  worker_ = std::thread([this, sequence = std::move(sequence)] {
    // Guarded() cannot catch what is thrown here, since it belongs to the UI thread and may have
    // returned long ago. An exception leaving the thread's function would end the program.
    try {
      sequence();
    } catch (...) {
      // Whatever escapes is reported, and the window given back to the user.
      panel_->ShowMessage(CurrentExceptionMessage());
      panel_->SetMainWindowEnabled(true);
      panel_->StartIdleTimer();
    }
    // Stays the last step on both paths, because everything before it may still use panel_, and
    // the window may be closed and destroyed once this is true.
    workerDone_ = true;
  });
}

void MainWindow::JoinWorker() {
  // The worker may be waiting on the UI thread for a box or a control, so keep serving it.
  while (!workerDone_) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Only the thread's last instructions are left to wait for here. Joining without the loop above
  // could leave both threads waiting for each other, the worker for the UI thread and the UI
  // thread for the worker.
  if (worker_.joinable()) worker_.join();
}

// ---- HEX files -----------------------------------------------------------------------------

std::optional<QString> MainWindow::RunFileDialog(QFileDialog& dialog) {
  if (fileDialog_) return fileDialog_(dialog);
  // Accepting without a file counts as cancelling, which also keeps first() away from an empty
  // list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

void MainWindow::BitBtn5Click() {
  Guarded([&] {
    // Timers go on firing in the dialog's own event loop, so without this the idle texts would
    // keep being written while the user chooses and the file loads.
    panel_->StopIdleTimer();
    if (const auto path = RunFileDialog(*OpenDialog1))
      LoadHexFile(core_.image, *panel_, *panel_, path->toStdString());
    // Reached after a cancelled dialog too, so the idle display comes back either way.
    panel_->StartIdleTimer();
  });
}

void MainWindow::LoadHexFileNamed(const QString& path) {
  Guarded([&] { LoadHexFile(core_.image, *panel_, *panel_, path.toStdString()); });
}

void MainWindow::Device1Click() { BitBtn5Click(); }

void MainWindow::BitBtn4Click() {
  Guarded([&] { ReloadHexFile(core_.image, *panel_, *panel_); });
}

void MainWindow::Reload1Click() { BitBtn4Click(); }

void MainWindow::BitBtn6Click() {
  Guarded([&] {
    panel_->StopIdleTimer();
    if (const auto path = RunFileDialog(*SaveDialog1)) {
      SaveHexFile(core_.image, *panel_, *panel_, path->toStdString(), [this](int k) {
        // Protection bytes reach the writer through this callback, by index k, and are worked out
        // from both the panel and the image when the writer asks for them.
        return ProtectionByteFor(*panel_, core_.image, k);
      });
    }
    panel_->StartIdleTimer();
  });
}

void MainWindow::SaveHEX1Click() { BitBtn6Click(); }

// ---- Device commands -----------------------------------------------------------------------

void MainWindow::BitBtn7Click() {
  Guarded([&] { ResetCommand(core_, *panel_); });
}

void MainWindow::Reset1Click() { BitBtn7Click(); }

void MainWindow::BitBtn1Click() {
  Guarded([&] { IdentifyCommand(core_, *panel_, *panel_); });
}

void MainWindow::Identyfy1Click() { BitBtn1Click(); }

void MainWindow::BitBtn2Click() {
  Guarded([&] {
    // The reload runs here, with its own messages; Program goes on whatever it found.
    ProgramAutoReload(core_, *panel_, *panel_);
    // The worker starts only after the reload has returned, so the two never work on the image at
    // the same time. An exception from the reload skips this line, and nothing is programmed.
    StartWorker([this] { ProgramCommand(core_, *panel_, *panel_); });
  });
}

void MainWindow::Write1Click() {
  // Guarded() covers just the start of the thread here; a failure inside the sequence is reported
  // by StartWorker().
  Guarded([&] { StartWorker([this] { WriteCommand(core_, *panel_, *panel_); }); });
}

void MainWindow::Read1Click() {
  Guarded([&] { StartWorker([this] { ReadCommand(core_, *panel_, *panel_); }); });
}

void MainWindow::verify1Click() {
  Guarded([&] { VerifyCommand(core_, *panel_, *panel_); });
}

void MainWindow::Erase1Click() {
  Guarded([&] { EraseCommand(core_, *panel_, *panel_); });
}

void MainWindow::ReadID1Click() {
  Guarded([&] { ReadChecksumCommand(core_, *panel_, *panel_); });
}

void MainWindow::SecureDevice1Click() {
  Guarded([&] { SecureDeviceCommand(core_, *panel_, *panel_); });
}

void MainWindow::UpgradeFirmware1Click() {
  // The call below is qualified because this member has the same name and would hide the free
  // function. An empty result starts no worker.
  Guarded([&] {
    // The sender runs on the window's one worker, so closing waits for it as for the others.
    if (auto sender = quorvel::UpgradeFirmware1Click(core_, *panel_, *OpenDialog2))
      StartWorker(std::move(sender));
  });
}

// ---- Protection panel ----------------------------------------------------------------------

void MainWindow::ShowProtectionLevel(int level) {
  // level is a row of kLevelAllows and must be 0 to 3, as it is not checked. Prot_3Click() passes
  // 2, which picks {true, false, false}: the first label turns green with "Enabled", the other two
  // red with "Disabled".
  ShowAllowed(ui.Prot_l1, kLevelAllows[level][0]);
  ShowAllowed(ui.Prot_l2, kLevelAllows[level][1]);
  ShowAllowed(ui.Prot_l3, kLevelAllows[level][2]);
}

// These four change the labels only; nothing is sent to the device.
void MainWindow::Prot_1Click() { ShowProtectionLevel(0); }
void MainWindow::Prot_2Click() { ShowProtectionLevel(1); }
void MainWindow::Prot_3Click() { ShowProtectionLevel(2); }
void MainWindow::Prot_4Click() { ShowProtectionLevel(3); }

void MainWindow::Prot_boxClick() {
  // When ticked, the four level buttons are locked and the three labels hidden. Clearing the tick
  // brings the labels back with the texts they last had, since hiding does not alter them.
  const bool fromHex = ui.Prot_box->isChecked();
  for (QRadioButton* level : {ui.Prot_1, ui.Prot_2, ui.Prot_3, ui.Prot_4})
    level->setEnabled(!fromHex);
  for (QLabel* label : {ui.Prot_l1, ui.Prot_l2, ui.Prot_l3}) label->setVisible(!fromHex);
}

// ---- Options and the small windows ---------------------------------------------------------

void MainWindow::Serialport1Click() { serialPort_->exec(); }

// A checkable item has already changed its tick when triggered() arrives, so the new choice is
// what gets stored.
void MainWindow::AutoVerify1Click() {
  Guarded([&] { settings_.WriteOptionFlags(*panel_); });
}

void MainWindow::AutoReload1Click() {
  Guarded([&] { settings_.WriteOptionFlags(*panel_); });
}

// The idle timer needs no handling here, as the dialog stops and restarts it itself.
void MainWindow::Version1Click() { version_->exec(); }

void MainWindow::About2Click() { about_->exec(); }

}  // namespace quorvel
