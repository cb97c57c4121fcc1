#pragma once

#include <QString>
#include <QStringList>

#include "tally.h"

namespace quorvel::station {

// A tally as the header and the Report tab say it, by the one yield rule: "12 of 13 passed
// (92.3 %)", with ", 1 stopped" when a stop cut chips short and ", 1 passed, not recorded"
// for a result in no record, both apart from the yield; "no chips yet" before any.
QString TallyText(const production::Tally& tally);

// A tally as a tile's bottom line says it: "Passed 12   Failed 1   Stopped 1   92.3 %", with
// "Not recorded 1" beside the stopped ones.
QString TileCountsText(const production::Tally& tally);
// That line, then shorter forms of it for a small tile: without the yield, then "P 12  F 1  S 1".
QStringList TileCountsTexts(const production::Tally& tally);

}  // namespace quorvel::station
