#pragma once

#include <QString>
#include <QStringList>

#include "tally.h"

namespace quorvel::station {

// A tally as the header and the Report tab say it, by the one yield rule: "12 of 13 passed
// (92.3 %)", with ", 1 stopped" when a stop cut chips short; "no chips yet" before any.
QString TallyText(const production::Tally& tally);

// A tally as a tile's bottom line says it: "Passed 12   Failed 1   Stopped 1   92.3 %".
QString TileCountsText(const production::Tally& tally);
// That line, then shorter forms of it for a small tile: without the yield, then "12 / 1 / 1".
QStringList TileCountsTexts(const production::Tally& tally);

}  // namespace quorvel::station
