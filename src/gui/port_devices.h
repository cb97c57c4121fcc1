#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "link/serial_devices.h"

class QComboBox;
class QMenu;
class QPoint;

namespace quorvel {

// The Serial Port dialog's port list as a desktop user needs it: each COM entry tells, in its
// tooltip, the device it opens; a right-click on the list offers the serial devices present for
// the selected COM name, and the choice goes into the port map of the settings folder. It takes
// effect when the port is next opened (the dialog's OK).
class PortDevices : public QObject {
  Q_OBJECT

 public:
  using DeviceFinder = std::function<std::vector<SerialDevice>()>;
  using ProblemReport = std::function<void(const std::string& text)>;

  PortDevices(QComboBox& ports, ProblemReport report);

  // Tests stand in for the machine's devices.
  void SetDeviceFinder(DeviceFinder finder) { finder_ = std::move(finder); }

  // Tooltips from the port map as it is now.
  void Refresh();
  // The choices for the selected COM entry: its default port, then each device present.
  void AddChoices(QMenu& menu);
  // Keeps `device` for COM1..COM8 in the port map ("" goes back to the default port).
  // False after the problem has been reported.
  bool Choose(int comNumber, const std::string& device);

 private:
  void ShowSelected();  // the selected entry's tooltip on the list itself
  void ShowMenu(const QPoint& at);

  QComboBox& ports_;
  ProblemReport report_;
  DeviceFinder finder_;
};

}  // namespace quorvel
