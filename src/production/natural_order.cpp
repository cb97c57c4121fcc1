/*
 * Walks both names side by side and returns at the first difference, taking digit runs by value
 * and other bytes as unsigned.
 */
#include "natural_order.h"

#include <cctype>

namespace quorvel::production {

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Leading zeros do not make a number bigger; the longer run of what is left is.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t endA = i, endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      // Without leading zeros, a longer run is the bigger number and equal lengths compare as
      // text, so no run is too long to overflow: "2" comes before "10" by length alone.
      const std::string_view numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
      if (numberA != numberB) return numberA < numberB;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // One name is used up: "SIM" comes before "SIM2", while "SIM2" and "SIM02" rank equal.
  return a.size() - i < b.size() - j;
}

}  // namespace quorvel::production
