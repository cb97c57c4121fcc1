#pragma once

#include <QWidget>

namespace quorvel::station {

class OperatorLock;
class SetupPanel;

// The Set-up tab: the operator lock's bar over the set-up panel, with the ports found and the
// file dialogs the panel asks for.
class SetupPage : public QWidget {
  Q_OBJECT

 public:
  explicit SetupPage(QWidget* parent = nullptr);

  SetupPanel& Panel() { return *panel_; }
  OperatorLock& Lock() { return *lock_; }

 private:
  SetupPanel* panel_;
  OperatorLock* lock_;
};

}  // namespace quorvel::station
