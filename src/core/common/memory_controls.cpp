/*
 * Keeps the control values in plain fields behind one mutex, so that threads can share them
 * without a window. Port, speed and the two option checks pass through to `live_`, which has no
 * lock of its own. The device list is an index and an edit text that change together under the
 * lock. The mutex is not recursive, so a method here must not call another locking method of the
 * class while it holds the lock.
 */
#include "common/memory_controls.h"

#include "common/device_table.h"

namespace quorvel {

void MemoryControls::SetProtectionFromHexChecked(bool checked) {
  std::lock_guard lock(mutex_);
  protectionFromHex_ = checked;
}

// Stored as given, with no range check: the caller keeps to the panel's 0..3.
void MemoryControls::SetCheckedProtectionLevel(int level) {
  std::lock_guard lock(mutex_);
  protectionLevel_ = level;
}

// Whether the box may be used, kept apart from whether it is checked; setting one does not change
// the other.
bool MemoryControls::ProtectionFromHexEnabled() const {
  std::lock_guard lock(mutex_);
  return protectionFromHexEnabled_;
}

int MemoryControls::PortSelection() {
  std::lock_guard lock(mutex_);
  return live_.PortSelection();
}

// `live_` does the range check, so item 8 reads back as kNoSelection.
void MemoryControls::SetPortSelection(int item) {
  std::lock_guard lock(mutex_);
  live_.SetPortSelection(item);
}

int MemoryControls::SpeedSelection() {
  std::lock_guard lock(mutex_);
  return live_.SpeedSelection();
}

void MemoryControls::SetSpeedSelection(int item) {
  std::lock_guard lock(mutex_);
  live_.SetSpeedSelection(item);
}

bool MemoryControls::AutoReloadChecked() {
  std::lock_guard lock(mutex_);
  return live_.AutoReloadChecked();
}

void MemoryControls::SetAutoReloadChecked(bool checked) {
  std::lock_guard lock(mutex_);
  live_.SetAutoReloadChecked(checked);
}

bool MemoryControls::AutoVerifyChecked() {
  std::lock_guard lock(mutex_);
  return live_.AutoVerifyChecked();
}

void MemoryControls::SetAutoVerifyChecked(bool checked) {
  std::lock_guard lock(mutex_);
  live_.SetAutoVerifyChecked(checked);
}

int MemoryControls::SelectedDeviceIndex() {
  std::lock_guard lock(mutex_);
  return deviceIndex_;
}

// Index and text are set under one lock, so no reader sees a new index while the old text is still
// being replaced.
void MemoryControls::SelectDevice(int index) {
  std::lock_guard lock(mutex_);
  // An item the list does not have selects nothing and leaves the text, as the combo box does.
  if (index < 0 || index >= kDeviceListItems) {
    deviceIndex_ = kNoSelection;
    return;
  }
  deviceIndex_ = index;
  // Selecting an item shows its text in the list's edit field; the fifth item is empty.
  const auto entry = DeviceForIndex(index);
  deviceEditText_ = entry ? std::string(entry->name) : std::string();
}

// Typing can clear the selection but never makes one, even when the text equals a listed name. The
// comparison is with the selected item's name, not with the text typed before. With the empty
// fifth item selected (index 4), typing "" keeps it and typing "C" leaves kNoSelection.
void MemoryControls::TypeDeviceText(const std::string& text) {
  std::lock_guard lock(mutex_);
  const auto entry = DeviceForIndex(deviceIndex_);
  const std::string selectedText = entry ? std::string(entry->name) : std::string();
  if (deviceIndex_ != kNoSelection && selectedText != text) deviceIndex_ = kNoSelection;
  deviceEditText_ = text;
}

std::string MemoryControls::DeviceEditText() {
  std::lock_guard lock(mutex_);
  return deviceEditText_;
}

bool MemoryControls::ProtectionFromHexChecked() {
  std::lock_guard lock(mutex_);
  return protectionFromHex_;
}

int MemoryControls::CheckedProtectionLevel() {
  std::lock_guard lock(mutex_);
  return protectionLevel_;
}

// One way only: nothing in this class sets the flag back to false.
void MemoryControls::EnableProtectionFromHex() {
  std::lock_guard lock(mutex_);
  protectionFromHexEnabled_ = true;
}

}  // namespace quorvel
