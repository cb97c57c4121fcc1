/*
 * Ties the COM entries of a combo box to the devices they open. Refresh loads the port map, writes
 * each entry's route into its tooltip and has ShowSelected copy the selected one onto the list. A
 * right-click goes through ShowMenu and AddChoices to Choose, which saves the map and refreshes.
 * No map is kept between calls: each step loads it again and so works from what is stored at that
 * moment.
 */
#include "port_devices.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

#include "common/live_settings.h"
#include "settings/port_map.h"

namespace quorvel {
namespace {

QString Text(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

QString Where(const PortRoute& route, int comNumber) {
  switch (route.from) {
    case PortRoute::From::Environment:
      return QString(" (from $QUORVEL_COM%1, which comes before any choice made here)").arg(comNumber);
    case PortRoute::From::PortMap: return " (chosen here)";
    case PortRoute::From::Default: break;
  }
  return " (the default)";
}

}  // namespace

PortDevices::PortDevices(QComboBox& ports, ProblemReport report)
    : QObject(&ports), ports_(ports), report_(std::move(report)), finder_([] {
        return FindSerialDevices();
      }) {
  // The edit field covers the list; its own menu (cut, copy, paste) gets the choices added.
  ports_.lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ports_.lineEdit(), &QWidget::customContextMenuRequested, this, &PortDevices::ShowMenu);
  // A typed text leaves no entry selected, and then no device to name.
  connect(&ports_, &QComboBox::currentIndexChanged, this, &PortDevices::ShowSelected);
  // Typing changes the text and not necessarily the index, so both signals are needed to keep the
  // tip in step.
  connect(&ports_, &QComboBox::editTextChanged, this, &PortDevices::ShowSelected);
  Refresh();
}

void PortDevices::Refresh() {
  const PortMap map = LoadPortMap().map;
  for (int item = 0; item < ports_.count() && item < LiveSettings::kPortCount; ++item) {
    const int comNumber = item + 1;
    const PortRoute route = RouteForPort(comNumber, map);
    // The two-argument arg() fills %2 and %3 in one pass, so a percent sign in a device name is
    // not taken for a place marker.
    ports_.setItemData(item,
                       QString("COM%1 opens %2%3").arg(comNumber).arg(Text(route.device),
                                                                      Where(route, comNumber)),
                       Qt::ToolTipRole);
  }
  ShowSelected();
}

void PortDevices::ShowSelected() {
  const int selected = ports_.currentIndex();
  const QString tip = selected >= 0 ? ports_.itemData(selected, Qt::ToolTipRole).toString() +
                                          "\nRight-click to choose its device."
                                    : QString();
  ports_.setToolTip(tip);
  ports_.lineEdit()->setToolTip(tip);
}

void PortDevices::AddChoices(QMenu& menu) {
  const int item = ports_.currentIndex();
  // Typed text gives index -1; entries past the COM names the settings know have no route either.
  if (item < 0 || item >= LiveSettings::kPortCount) {
    menu.addAction("Choose a COM name to pick its device")->setEnabled(false);
    return;
  }
  const int comNumber = item + 1;
  const PortMap map = LoadPortMap().map;
  const std::string current = RouteForPort(comNumber, map).device;
  QMenu* choices = menu.addMenu(QString("Device for COM%1").arg(comNumber));

  // `device` is compared with the current route for the tick, while `kept` is what goes into the
  // map. The slot copies its values because the menu runs after AddChoices has returned.
  const auto add = [&](const QString& label, const std::string& device, const std::string& kept) {
    QAction* action = choices->addAction(label);
    action->setCheckable(true);
    action->setChecked(device == current);
    connect(action, &QAction::triggered, this, [this, comNumber, kept] { Choose(comNumber, kept); });
  };
  // COM numbers start at 1 and ttyS numbers at 0, so COM3 has /dev/ttyS2 as its default. Choosing
  // it keeps "", which drops the choice instead of storing that path.
  const std::string legacy = "/dev/ttyS" + std::to_string(comNumber - 1);
  add(QString("%1 (the default)").arg(Text(legacy)), legacy, "");
  const std::vector<SerialDevice> devices = finder_();
  if (devices.empty()) choices->addAction("No serial devices found")->setEnabled(false);
  for (const SerialDevice& device : devices) {
    QString label = Text(device.StableName());
    const std::string about = device.Description();
    if (!about.empty()) label += " (" + Text(about) + ")";
    add(label, device.StableName(), device.StableName());
  }
}

bool PortDevices::Choose(int comNumber, const std::string& device) {
  LoadedPortMap loaded = LoadPortMap();
  // A map that loaded with a problem is not written back, so a choice cannot replace a file that
  // could not be read properly.
  if (!loaded.problem.empty()) {
    report_("The port map cannot be changed: " + loaded.problem);
    return false;
  }
  loaded.map.Set(comNumber, device);
  if (const std::string problem = SavePortMap(loaded.map); !problem.empty()) {
    report_("The port map cannot be saved: " + problem);
    return false;
  }
  Refresh();
  return true;
}

void PortDevices::ShowMenu(const QPoint& at) {
  // The caller owns the standard menu. exec() returns only when it has closed, so its actions
  // outlive the choice.
  std::unique_ptr<QMenu> menu(ports_.lineEdit()->createStandardContextMenu());
  menu->addSeparator();
  AddChoices(*menu);
  menu->exec(ports_.lineEdit()->mapToGlobal(at));
}

}  // namespace quorvel
