/*
 * Keeps a windowless panel's controls as plain members behind one mutex, so that a worker thread
 * can read them while another thread sets them. Every method takes the lock for its whole body,
 * and the mutex is not recursive, so none may call another. Each call is whole by itself, but a
 * pair is not: a SelectDevice may fall between reading the index and reading the text.
 */
#include "device/memory_panel.h"

#include "device/device_table.h"

namespace quorvel {

void MemoryPanel::SetProtectionFromHexChecked(bool checked) {
  std::lock_guard lock(mutex_);
  protectionFromHex_ = checked;
}

void MemoryPanel::SetCheckedProtectionLevel(int level) {
  std::lock_guard lock(mutex_);
  // Stored unchecked: ProtectionByteFor gives level 2 the byte 0xAA, and a level outside 0..3 the
  // byte of level 0.
  protectionLevel_ = level;
}

bool MemoryPanel::ProtectionFromHexEnabled() const {
  std::lock_guard lock(mutex_);
  return protectionFromHexEnabled_;
}

int MemoryPanel::PortSelection() {
  std::lock_guard lock(mutex_);
  return live_.PortSelection();
}

void MemoryPanel::SetPortSelection(int item) {
  std::lock_guard lock(mutex_);
  live_.SetPortSelection(item);
}

int MemoryPanel::SpeedSelection() {
  std::lock_guard lock(mutex_);
  return live_.SpeedSelection();
}

void MemoryPanel::SetSpeedSelection(int item) {
  std::lock_guard lock(mutex_);
  live_.SetSpeedSelection(item);
}

bool MemoryPanel::AutoReloadChecked() {
  std::lock_guard lock(mutex_);
  return live_.AutoReloadChecked();
}

void MemoryPanel::SetAutoReloadChecked(bool checked) {
  std::lock_guard lock(mutex_);
  live_.SetAutoReloadChecked(checked);
}

bool MemoryPanel::AutoVerifyChecked() {
  std::lock_guard lock(mutex_);
  return live_.AutoVerifyChecked();
}

void MemoryPanel::SetAutoVerifyChecked(bool checked) {
  std::lock_guard lock(mutex_);
  live_.SetAutoVerifyChecked(checked);
}

int MemoryPanel::SelectedDeviceIndex() {
  std::lock_guard lock(mutex_);
  return deviceIndex_;
}

void MemoryPanel::SelectDevice(int index) {
  std::lock_guard lock(mutex_);
  // The index is kept even when it lies outside the list; with no entry for it, the old text then
  // stays.
  deviceIndex_ = index;
  // Selecting an item shows its text in the list's edit field; the fifth item is empty.
  if (auto entry = DeviceForIndex(index))
    deviceEditText_ = std::string(entry->name);
  else if (index >= 0 && index < kDeviceListItems)
    deviceEditText_.clear();
}

std::string MemoryPanel::DeviceEditText() {
  std::lock_guard lock(mutex_);
  return deviceEditText_;
}

bool MemoryPanel::ProtectionFromHexChecked() {
  std::lock_guard lock(mutex_);
  return protectionFromHex_;
}

int MemoryPanel::CheckedProtectionLevel() {
  std::lock_guard lock(mutex_);
  return protectionLevel_;
}

void MemoryPanel::EnableProtectionFromHex() {
  std::lock_guard lock(mutex_);
  // Nothing in this class clears the flag again.
  protectionFromHexEnabled_ = true;
}

}  // namespace quorvel
