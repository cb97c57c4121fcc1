#pragma once

#include <vector>

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace quorvel::station {

// What a tile has to say, as plain text; empty parts take no room.
struct TileTexts {
  QString label;    // the socket's name, top left
  QString chip;     // top right
  QString state;    // the big word: PASS, FAIL, ...
  QString message;  // why, right under the word (wraps)
  QString detail;   // what to do about it (wraps, smaller)
  QString step;     // the step or what the unit waits for
  bool progress = false;
  QString serial;
  QStringList counts;  // along the bottom: the first of these that fits, longest first
};

// One line of text placed on the tile: already elided to fit its rectangle.
struct PlacedText {
  QRect rect;
  QFont font;
  QString text;
  Qt::Alignment alignment;
  bool isState = false;
};

struct TileLayout {
  std::vector<PlacedText> texts;
  QRect progress;  // empty when there is no bar
};

// Places every part of a tile of `size`, biggest first where room is short: each line gets a
// rectangle of its own inside the tile, none overlaps another, and a text too wide for its
// rectangle is elided (a label in the middle, so both its ends stay) rather than run over
// its neighbour. What does not fit at all is left out, the state word last.
TileLayout LayOutTile(const QSize& size, const TileTexts& texts, const QFont& base);

}  // namespace quorvel::station
