/*
 * Tells what is in a unit's socket and keeps the view in step with its port. EnsureOpen comes
 * before Poll, and a failed poll leads to GoOffline, which closes the link so that the next
 * EnsureOpen opens it again. AwaitRemoval repeats this until the socket is empty.
 */
#include "run_unit.h"

#include "common/system_texts.h"
#include "device/identification.h"
#include "link/port_failure.h"
#include "link/programmer_port.h"
#include "unit_display.h"

namespace quorvel::production {

void RunEngine::Unit::ShowWaiting() {
  // A unit already waiting publishes nothing new, so repeated calls are harmless to the view.
  if (view_.phase == UnitPhase::Waiting) return;
  view_.phase = UnitPhase::Waiting;
  view_.chip.clear();
  view_.serial.reset();
  view_.expectedChecksum.reset();
  view_.message.clear();
  view_.step.clear();
  Publish();
}

void RunEngine::Unit::GoOffline(const std::string& why, const std::string& portFailure) {
  core_.link.Close();  // the port may have gone; the next poll opens it afresh
  if (view_.phase == UnitPhase::Offline && view_.message == why) return;
  view_.phase = UnitPhase::Offline;
  view_.message = why;
  view_.portFailure = portFailure;
  view_.kind = OutcomeKind::Link;
  view_.step.clear();
  Publish();
}

bool RunEngine::Unit::EnsureOpen(bool show) {
  if (core_.link.IsOpen()) return true;
  UnitDisplay said(index_, quiet_);
  const int error = OpenProgrammerPort(core_.link, port_.port, port_.devicePath, port_.baud, said);
  if (error == 0) return true;
  // In the words and with the hints every face gives: no such device, its group, busy.
  if (show && !said.Messages().empty()) {
    const std::string failure = PortFailureText(port_.port, port_.devicePath, error);
    GoOffline(said.Messages().back().text + ": " + failure, failure);
  }
  return false;
}

RunEngine::Unit::Socket RunEngine::Unit::Poll() {
  DeviceState& device = core_.device;
  // Cleared first so that an earlier failure is not taken for this poll's. The chip id counts only
  // once neither a link failure nor a refused reply is found.
  device.LinkFailed = 0;
  IdentifyChip(core_);
  ResetTarget(core_);
  if (device.LinkFailed) return Socket::NoAnswer;
  if (device.RefusedReply) return Socket::Unidentified;
  return device.ChipId == 0 ? Socket::Empty : Socket::Chip;
}

bool RunEngine::Unit::AwaitRemoval() {
  // The view must hold the chip's result on entry: GoOffline overwrites its phase and message, and
  // this copy brings them back.
  const UnitView result = view_;
  while (Pause() && !run_.Exhausted()) {
    // Each `continue` passes through Pause again, so a port that stays away cannot outlast the
    // run's stop.
    if (!EnsureOpen(true)) continue;
    const Socket socket = Poll();
    if (socket == Socket::Empty) return true;
    if (socket == Socket::NoAnswer) {
      GoOffline(Message(texts::kErrorCommunication).text);
      continue;
    }
    if (view_.phase == UnitPhase::Offline) {
      view_ = result;
      ShowCounts();
      Publish();
    }
  }
  return false;
}

}  // namespace quorvel::production
