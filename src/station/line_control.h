#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>

#include <QObject>

#include "line_model.h"
#include "port_watch.h"
#include "station_setup.h"
#include "ui_queue.h"

namespace quorvel::station {

class SetupPanel;
class StationRun;

// What runs the line and feeds the line model: it starts a run of the set-up's units and
// takes its reports, watches the ports of the units no run uses, and reads the records off
// the UI thread. Nothing it does waits on a unit or the database.
class LineControl : public QObject {
  Q_OBJECT

 public:
  LineControl(LineModel& model, SetupPanel& setup, QObject* parent = nullptr);
  ~LineControl() override;

  // The devices behind unit names that are neither COM names nor paths ("SIM1").
  void SetDevices(std::map<std::string, std::string> devices) { devices_ = std::move(devices); }
  // Shows the set-up's units and watches their ports.
  void ShowUnits(const StationSetup& setup);
  // Starts a run of every unit switched on; false, and why in the model, when it cannot.
  bool Start(LineModel::Mode mode);
  void Stop();
  bool Running() const { return run_ != nullptr; }
  // Reads the records and the file's digest again; not while a run adds to them.
  void RefreshRecords();
  // The same, only when `setup` names another records database or file than the last read.
  void RefreshRecordsIfOther(const StationSetup& setup);
  // Waits for a read going on.
  void JoinReader();
  // Runs what the run has reported so far.
  UiQueue& Queue() { return queue_; }

 signals:
  // The run has ended, every unit stopped; `problem` as the run said it.
  void runFinished(const std::string& problem, bool recordsFailed);
  // The records were read; `error` when they could not be.
  void recordsRead(const QString& error);

 private:
  void WatchPorts();

  LineModel& model_;
  SetupPanel& setup_;
  std::map<std::string, std::string> devices_;
  UiQueue queue_;
  PortWatch watch_;
  std::unique_ptr<StationRun> run_;
  std::thread reader_;
  bool reading_ = false;
  bool readAgain_ = false;
  StationSetup readFor_;  // the set-up whose records were read last
};

}  // namespace quorvel::station
