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

void ShowAllowed(QLabel* label, bool allowed) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, allowed ? kGreen : kRed);
  label->setPalette(palette);
  label->setText(allowed ? "Enabled" : "Disabled");
  label->adjustSize();
}

}  // namespace

TForm1::TForm1(CoreState& core, SettingsFile& settings)
    : ui_(std::make_unique<Ui::TForm1>()), core_(core), settings_(settings) {
  ui_->setupUi(this);
  GroupBox1 = ui_->GroupBox1;
  Prot_1 = ui_->Prot_1;
  Prot_2 = ui_->Prot_2;
  Prot_3 = ui_->Prot_3;
  Prot_4 = ui_->Prot_4;
  Prot_box = ui_->Prot_box;
  GroupBox4 = ui_->GroupBox4;
  Label4 = ui_->Label4;
  Label3 = ui_->Label3;
  Label2 = ui_->Label2;
  Prot_l1 = ui_->Prot_l1;
  Prot_l2 = ui_->Prot_l2;
  Prot_l3 = ui_->Prot_l3;
  Label1 = ui_->Label1;
  Dev = ui_->Dev;
  GroupBox3 = ui_->GroupBox3;
  res = ui_->res;
  pow = ui_->pow;
  BitBtn1 = ui_->BitBtn1;
  Label8 = ui_->Label8;
  ProgressBar1 = ui_->ProgressBar1;
  BitBtn5 = ui_->BitBtn5;
  BitBtn6 = ui_->BitBtn6;
  BitBtn4 = ui_->BitBtn4;
  BitBtn7 = ui_->BitBtn7;
  BitBtn2 = ui_->BitBtn2;
  Stat_b = ui_->Stat_b;
  Menu_T = ui_->Menu_T;
  File1 = ui_->File1;
  Device1 = ui_->Device1;
  SaveHEX1 = ui_->SaveHEX1;
  Reload1 = ui_->Reload1;
  Exit1 = ui_->Exit1;
  Device2 = ui_->Device2;
  Reset1 = ui_->Reset1;
  Identyfy1 = ui_->Identyfy1;
  Write1 = ui_->Write1;
  Read1 = ui_->Read1;
  verify1 = ui_->verify1;
  Erase1 = ui_->Erase1;
  ReadID1 = ui_->ReadID1;
  SecureDevice1 = ui_->SecureDevice1;
  Options1 = ui_->Options1;
  Serialport1 = ui_->Serialport1;
  AutoVerify1 = ui_->AutoVerify1;
  AutoReload1 = ui_->AutoReload1;
  UpgradeFirmware1 = ui_->UpgradeFirmware1;
  About1 = ui_->About1;
  Version1 = ui_->Version1;
  About2 = ui_->About2;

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
  SaveDialog1->setDefaultSuffix("hex");
  SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog2 = CreateOpenDialog2(this);

  SetUpLook();
  panel_ = std::make_unique<GuiPanel>(*this);
  ConnectHandlers();
  FormCreate();
}

TForm1::~TForm1() { JoinWorker(); }

void TForm1::Bind(TForm2& serialPort, TForm3& version, TForm4& about, TForm5& firmware) {
  form2_ = &serialPort;
  form3_ = &version;
  form4_ = &about;
  form5_ = &firmware;
  panel_->Bind(serialPort, firmware);
}

void TForm1::SetFileDialogHook(FileDialogHook hook) { fileDialog_ = std::move(hook); }

void TForm1::SetUpLook() {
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
  for (QLabel* label : {Label4, Label3, Label2, Prot_l1, Prot_l2, Prot_l3, Label1, Label8})
    label->adjustSize();
  for (QLabel* label : {Prot_l1, Prot_l2, Prot_l3}) ShowAllowed(label, true);

  QStyle* look = style();
  const std::pair<QPushButton*, QStyle::StandardPixmap> pictures[] = {
      {BitBtn1, QStyle::SP_FileDialogContentsView}, {BitBtn5, QStyle::SP_DialogOpenButton},
      {BitBtn6, QStyle::SP_DialogSaveButton},       {BitBtn4, QStyle::SP_BrowserReload},
      {BitBtn7, QStyle::SP_DialogResetButton},      {BitBtn2, QStyle::SP_ArrowDown},
  };
  for (const auto& [button, picture] : pictures) {
    button->setIcon(look->standardIcon(picture));
    button->setIconSize(QSize(32, 32));
    button->setAutoDefault(false);
  }

  // Entries of the device list, but none selected; the edit text names the largest chip.
  Dev->setCurrentIndex(-1);
  Dev->setEditText("CY8C27243");
  DeselectWhenEdited(Dev);

  // Three panels: 150, 150 and the rest of the width.
  Stat_b->setSizeGripEnabled(false);
  Stat_b->setFixedHeight(kClientHeight - 300);
  const char* initialTexts[3] = {"Operation: none", "Mode: none", "Voltage: none"};
  for (int i = 0; i < 3; ++i) {
    QLabel* panel = new QLabel(initialTexts[i], Stat_b);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setContentsMargins(2, 0, 2, 0);
    if (i < 2) {
      panel->setFixedWidth(150);
      Stat_b->addWidget(panel);
    } else {
      Stat_b->addWidget(panel, 1);
    }
    Stat_b_Panels[i] = panel;
  }

  centralWidget()->setFixedSize(kClientWidth, kClientHeight - Stat_b->height());
  setFixedSize(kClientWidth, Menu_T->sizeHint().height() + kClientHeight);
  if (const QScreen* screen = this->screen()) {
    QRect placed = frameGeometry();
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
  }
}

void TForm1::ConnectHandlers() {
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
  connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
  connect(BitBtn6, &QPushButton::clicked, this, &TForm1::BitBtn6Click);
  connect(BitBtn7, &QPushButton::clicked, this, &TForm1::BitBtn7Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  connect(Prot_1, &QRadioButton::clicked, this, &TForm1::Prot_1Click);
  connect(Prot_2, &QRadioButton::clicked, this, &TForm1::Prot_2Click);
  connect(Prot_3, &QRadioButton::clicked, this, &TForm1::Prot_3Click);
  connect(Prot_4, &QRadioButton::clicked, this, &TForm1::Prot_4Click);
  connect(Prot_box, &QCheckBox::clicked, this, &TForm1::Prot_boxClick);

  const std::pair<QAction*, void (TForm1::*)()> items[] = {
      {Device1, &TForm1::Device1Click},
      {SaveHEX1, &TForm1::SaveHEX1Click},
      {Reload1, &TForm1::Reload1Click},
      {Exit1, &TForm1::Exit1Click},
      {Reset1, &TForm1::Reset1Click},
      {Identyfy1, &TForm1::Identyfy1Click},
      {Write1, &TForm1::Write1Click},
      {Read1, &TForm1::Read1Click},
      {verify1, &TForm1::verify1Click},
      {Erase1, &TForm1::Erase1Click},
      {ReadID1, &TForm1::ReadID1Click},
      {SecureDevice1, &TForm1::SecureDevice1Click},
      {Serialport1, &TForm1::Serialport1Click},
      {AutoVerify1, &TForm1::AutoVerify1Click},
      {AutoReload1, &TForm1::AutoReload1Click},
      {UpgradeFirmware1, &TForm1::UpgradeFirmware1Click},
      {Version1, &TForm1::Version1Click},
      {About2, &TForm1::About2Click},
  };
  for (const auto& [item, handler] : items) connect(item, &QAction::triggered, this, handler);
}

void TForm1::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    panel_->ShowMessage(CurrentExceptionMessage());
  }
}

// ---- The window's own events ------------------------------------------------------------

void TForm1::FormCreate() {
  Prot_box->setEnabled(false);
  Guarded([&] { settings_.EnsureSettingsFile(); });
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TForm1::FormShow() {
  // A settings byte that is not a digit ends the show here: no port, no idle timer.
  Guarded([&] {
    settings_.ReadOptionFlags(*panel_);
    settings_.ReadPortSelection(*panel_);
    OpenSelectedPort(core_.link, *panel_, *panel_);
    Timer1->setInterval(kIdleMillis);
    Timer1Timer();
    Timer1->start();
  });
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A worker owns the port and the image until it ends; it cannot be cut short.
  if (WorkerRunning()) {
    event->ignore();
    return;
  }
  Timer1->stop();
  CloseProgrammerPort(core_.link);
  event->accept();
}

void TForm1::Timer1Timer() {
  panel_->SetStatusText(texts::kOperationIdle);
  Stat_b_Panels[2]->setText("Voltage: 5V");
  Stat_b_Panels[1]->setText("Mode: Reset");
}

void TForm1::Exit1Click() { QCoreApplication::quit(); }

// ---- Workers -------------------------------------------------------------------------------

void TForm1::StartWorker(std::function<void()> sequence) {
  if (worker_.joinable()) worker_.join();  // the last one has already ended
  // The sequence disables the window itself once it runs; doing it here as well leaves no
  // moment in which a second click could start another command.
  panel_->SetMainWindowEnabled(false);
  workerDone_ = false;
  worker_ = std::thread([this, sequence = std::move(sequence)] {
    try {
      sequence();
    } catch (...) {
      // Whatever escapes is reported, and the window given back to the user.
      panel_->ShowMessage(CurrentExceptionMessage());
      panel_->SetMainWindowEnabled(true);
      panel_->StartIdleTimer();
    }
    workerDone_ = true;
  });
}

void TForm1::JoinWorker() {
  // The worker may be waiting on the UI thread for a box or a control, so keep serving it.
  while (!workerDone_) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (worker_.joinable()) worker_.join();
}

// ---- HEX files -----------------------------------------------------------------------------

std::optional<QString> TForm1::RunFileDialog(QFileDialog& dialog) {
  if (fileDialog_) return fileDialog_(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

void TForm1::BitBtn5Click() {
  Guarded([&] {
    panel_->StopIdleTimer();
    if (const auto path = RunFileDialog(*OpenDialog1))
      LoadHexFile(core_.image, *panel_, *panel_, path->toStdString());
    panel_->StartIdleTimer();
  });
}

void TForm1::LoadHexFileNamed(const QString& path) {
  Guarded([&] { LoadHexFile(core_.image, *panel_, *panel_, path.toStdString()); });
}

void TForm1::Device1Click() { BitBtn5Click(); }

void TForm1::BitBtn4Click() {
  Guarded([&] { ReloadHexFile(core_.image, *panel_, *panel_); });
}

void TForm1::Reload1Click() { BitBtn4Click(); }

void TForm1::BitBtn6Click() {
  Guarded([&] {
    panel_->StopIdleTimer();
    if (const auto path = RunFileDialog(*SaveDialog1)) {
      SaveHexFile(core_.image, *panel_, *panel_, path->toStdString(), [this](int k) {
        return ProtectionByteFor(*panel_, core_.image, k);
      });
    }
    panel_->StartIdleTimer();
  });
}

void TForm1::SaveHEX1Click() { BitBtn6Click(); }

// ---- Device commands -----------------------------------------------------------------------

void TForm1::BitBtn7Click() {
  Guarded([&] { ResetCommand(core_, *panel_); });
}

void TForm1::Reset1Click() { BitBtn7Click(); }

void TForm1::BitBtn1Click() {
  Guarded([&] { IdentifyCommand(core_, *panel_, *panel_); });
}

void TForm1::Identyfy1Click() { BitBtn1Click(); }

void TForm1::BitBtn2Click() {
  Guarded([&] {
    // The reload runs here, with its own messages; Program goes on whatever it found.
    ProgramAutoReload(core_, *panel_, *panel_);
    StartWorker([this] { ProgramCommand(core_, *panel_, *panel_); });
  });
}

void TForm1::Write1Click() {
  Guarded([&] { StartWorker([this] { WriteCommand(core_, *panel_, *panel_); }); });
}

void TForm1::Read1Click() {
  Guarded([&] { StartWorker([this] { ReadCommand(core_, *panel_, *panel_); }); });
}

void TForm1::verify1Click() {
  Guarded([&] { VerifyCommand(core_, *panel_, *panel_); });
}

void TForm1::Erase1Click() {
  Guarded([&] { EraseCommand(core_, *panel_, *panel_); });
}

void TForm1::ReadID1Click() {
  Guarded([&] { ReadChecksumCommand(core_, *panel_, *panel_); });
}

void TForm1::SecureDevice1Click() {
  Guarded([&] { SecureDeviceCommand(core_, *panel_, *panel_); });
}

void TForm1::UpgradeFirmware1Click() {
  Guarded([&] {
    // The sender runs on the window's one worker, so closing waits for it as for the others.
    if (auto sender = quorvel::UpgradeFirmware1Click(core_, *panel_, *OpenDialog2))
      StartWorker(std::move(sender));
  });
}

// ---- Protection panel ----------------------------------------------------------------------

void TForm1::ShowProtectionLevel(int level) {
  ShowAllowed(Prot_l1, kLevelAllows[level][0]);
  ShowAllowed(Prot_l2, kLevelAllows[level][1]);
  ShowAllowed(Prot_l3, kLevelAllows[level][2]);
}

void TForm1::Prot_1Click() { ShowProtectionLevel(0); }
void TForm1::Prot_2Click() { ShowProtectionLevel(1); }
void TForm1::Prot_3Click() { ShowProtectionLevel(2); }
void TForm1::Prot_4Click() { ShowProtectionLevel(3); }

void TForm1::Prot_boxClick() {
  const bool fromHex = Prot_box->isChecked();
  for (QRadioButton* level : {Prot_1, Prot_2, Prot_3, Prot_4}) level->setEnabled(!fromHex);
  for (QLabel* label : {Prot_l1, Prot_l2, Prot_l3}) label->setVisible(!fromHex);
}

// ---- Options and the small windows ---------------------------------------------------------

void TForm1::Serialport1Click() { form2_->exec(); }

void TForm1::AutoVerify1Click() {
  Guarded([&] { settings_.WriteOptionFlags(*panel_); });
}

void TForm1::AutoReload1Click() {
  Guarded([&] { settings_.WriteOptionFlags(*panel_); });
}

void TForm1::Version1Click() { form3_->exec(); }

void TForm1::About2Click() { form4_->exec(); }

}  // namespace quorvel
