#pragma once

#include <map>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

namespace quorvel::station {

// Why a unit's port cannot be used now, in the words every face uses for a port that does not
// open, split for a tile: the device and the system's reason, then what to do about it.
struct PortProblem {
  std::string why;   // "/dev/ttyUSB0: No such file or directory."
  std::string hint;  // "No such device: check that the programmer unit is plugged in ..."
  bool operator==(const PortProblem&) const = default;
};

// PortFailureText's one line as a tile shows it: its first sentence, and the rest.
PortProblem SplitPortFailure(const std::string& text);

// Watches the ports of the units that no run is using, once a second, without opening them:
// a port held open between runs would keep the device from another program and would not see
// a new device behind the same name. It says when a port goes away or comes back.
class PortWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 1000;

  explicit PortWatch(QObject* parent = nullptr);

  struct Port {
    std::string name;    // as the set-up names the unit: COM3, SIM1, a path
    std::string device;  // the device behind it
  };

  // The units to watch now, by tile; the others are not looked at. Looks at them at once.
  void Watch(std::map<int, Port> ports);
  // A unit's port as last seen; nothing when it was there.
  std::optional<PortProblem> ProblemOf(int unit) const;

  // What a look at the port finds, without opening it.
  static std::optional<PortProblem> Look(const Port& port);

 signals:
  // A watched unit's port went away (a problem) or came back (none).
  void changed(int unit);

 private:
  void LookAll();

  QTimer timer_;
  std::map<int, Port> ports_;
  std::map<int, std::optional<PortProblem>> seen_;
};

}  // namespace quorvel::station
