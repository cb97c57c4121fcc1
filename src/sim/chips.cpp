/*
 * Keeps what is known of each simulated chip in one table that is read both ways: ChipFromName
 * scans it for a name, whatever its case, and the other three lookups find the row by enum value
 * through FactsOf.
 */
#include <algorithm>
#include <cctype>

#include "unit_model.h"

namespace quorvel::sim {

namespace {

struct ChipFacts {
  Chip chip;
  const char* name;
  int blocks;
  int chipId;
};

constexpr ChipFacts kChips[] = {
    {Chip::None, "none", 0, 0},
    {Chip::CY8C22213, "CY8C22213", 32, 16},
    {Chip::CY8C24223, "CY8C24223", 64, 19},
    {Chip::CY8C26233, "CY8C26233", 128, 2},
    {Chip::CY8C27243, "CY8C27243", 256, 10},
};

// Each Chip value passed in needs a row in kChips, since the search result is dereferenced
// directly.
const ChipFacts& FactsOf(Chip chip) {
  return *std::find_if(std::begin(kChips), std::end(kChips),
                       [chip](const ChipFacts& facts) { return facts.chip == chip; });
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<Chip> ChipFromName(const std::string& name) {
  for (const ChipFacts& facts : kChips) {
    if (Lower(facts.name) == Lower(name)) return facts.chip;
  }
  // Differs from "none", which matches a row and gives Chip::None.
  return std::nullopt;
}

std::string ChipName(Chip chip) { return FactsOf(chip).name; }
int BlockCount(Chip chip) { return FactsOf(chip).blocks; }
int ChipIdOf(Chip chip) { return FactsOf(chip).chipId; }

}  // namespace quorvel::sim
