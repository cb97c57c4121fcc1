/*
 * Byte-exact file access and byte-vector conversion for the dialog tests, plus setup that lasts
 * for the whole process: the environment variables that map COM ports and the application font.
 */
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QApplication>
#include <QFont>

#include "sim_server.h"

namespace quorvel::testing {

// A file that cannot be opened reads as an empty string, just like an empty one.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& content) {
  // The temporary stream closes as this statement ends, so a read straight afterwards sees the
  // content.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// "COMn" opens the simulator's pty.
inline void MapPort(int n, const sim::SimServer& unit) {
  ::setenv(("QUORVEL_COM" + std::to_string(n)).c_str(), unit.DevicePath().c_str(), 1);
}

// The desktop program's font: a condensed sans at 8 point.
inline void UseProgramFont() {
  QFont font("DejaVu Sans Condensed", 8);
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
}

}  // namespace quorvel::testing
