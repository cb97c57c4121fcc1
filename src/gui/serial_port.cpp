#include "serial_port.h"

#include <exception>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "common/live_settings.h"
#include "common/display.h"
#include "core_state.h"
#include "deselect_when_edited.h"
#include "framework_error.h"
#include "link/exchanges.h"
#include "link/programmer_port.h"
#include "pictures.h"
#include "placement.h"
#include "port_devices.h"
#include "settings/settings_file.h"
#include "ui_serial_port.h"

namespace quorvel {
namespace {

void Select(QComboBox* combo, int item) {
  combo->setCurrentIndex(item >= 0 && item < combo->count() ? item : -1);
}

// The OK button is no default button (it closes the dialog only through its handler), so Qt
// would leave Enter on it unanswered; a focused button takes Enter as it takes Space.
class EnterClicks : public QObject {
 public:
  explicit EnterClicks(QPushButton& button) : QObject(&button), button_(button) {
    button.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &button_ || event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    button_.click();
    return true;
  }

 private:
  QPushButton& button_;
};

int SpeedCodeFor(int speedItem) { return speedItem == 0 || speedItem == 2 ? speedItem : 1; }

}  // namespace

SerialPortDialog::SerialPortDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SerialPortDialog>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  KeepAtDesktopCentre(*this);
  Label1 = ui_->Label1;
  Port_s = ui_->Port_s;
  Label2 = ui_->Label2;
  Port_b = ui_->Port_b;
  Image1 = ui_->Image1;
  BitBtn1 = ui_->BitBtn1;

  DeselectWhenEdited(Port_s);
  DeselectWhenEdited(Port_b);
  const QPixmap picture = Picture("connector", QSize(32, 32));
  Image1->setPixmap(picture);
  setWindowIcon(picture);
  // The button closes the dialog only through its handler.
  BitBtn1->setAutoDefault(false);
  new EnterClicks(*BitBtn1);
  // The combos' edit fields keep their own place in the focus chain; put them in tab order.
  setTabOrder(BitBtn1, Port_s->lineEdit());
  setTabOrder(Port_s->lineEdit(), Port_b->lineEdit());
  BitBtn1->setFocus();
  connect(BitBtn1, &QPushButton::clicked, this, &SerialPortDialog::BitBtn1Click);
  devices_ = new PortDevices(*Port_s, [this](const std::string& problem) {
    display_->ShowMessage(FrameworkErrorMessage(problem));
  });
}

SerialPortDialog::~SerialPortDialog() = default;

void SerialPortDialog::Bind(CoreState& state, SettingsFile& settings, Display& display,
                            LiveSettings& live) {
  state_ = &state;
  settings_ = &settings;
  display_ = &display;
  live_ = &live;
}

int SerialPortDialog::PortSelection() const { return Port_s->currentIndex(); }
void SerialPortDialog::SetPortSelection(int item) { Select(Port_s, item); }
int SerialPortDialog::SpeedSelection() const { return Port_b->currentIndex(); }
void SerialPortDialog::SetSpeedSelection(int item) { Select(Port_b, item); }

void SerialPortDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void SerialPortDialog::FormShow() {
  display_->StopIdleTimer();
  devices_->Refresh();  // the port map may have changed since the last showing
}

void SerialPortDialog::BitBtn1Click() {
  try {
    settings_->WritePortSelection(*live_);
    // The unit is told on the port still open, at the speed it speaks now.
    SetSpeed(state_->link, static_cast<std::uint8_t>(SpeedCodeFor(SpeedSelection())));
    CloseProgrammerPort(state_->link);
    // The port is opened as the file now names it; a byte that is not a digit raises here.
    settings_->ReadPortSelection(*live_);
    OpenSelectedPort(state_->link, *display_, *live_);
  } catch (const std::exception& error) {
    // Reported as the application reports any failure of a handler, in a box under its
    // title. A settings file that cannot be read back leaves the port closed and the
    // dialog open.
    display_->ShowMessage(FrameworkErrorMessage(error.what()));
    return;
  }
  display_->StartIdleTimer();
  accept();
}

}  // namespace quorvel
