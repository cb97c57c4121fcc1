#include "tally_text.h"

namespace quorvel::station {

namespace {

QString Percent(double yield) { return QString::number(100.0 * yield, 'f', 1) + " %"; }

}  // namespace

QString TallyText(const production::Tally& tally) {
  QString text = tally.Yield() ? QString("%1 of %2 passed (%3)")
                                     .arg(tally.passed)
                                     .arg(tally.Decided())
                                     .arg(Percent(*tally.Yield()))
                               : QString("no chips yet");
  if (tally.stopped) text += QString(", %1 stopped").arg(tally.stopped);
  return text;
}

QString TileCountsText(const production::Tally& tally) {
  QString text = QString("Passed %1   Failed %2").arg(tally.passed).arg(tally.failed);
  if (tally.stopped) text += QString("   Stopped %1").arg(tally.stopped);
  if (const auto yield = tally.Yield()) text += "   " + Percent(*yield);
  return text;
}

}  // namespace quorvel::station

namespace quorvel::station {

QStringList TileCountsTexts(const production::Tally& tally) {
  QString counts = QString("Passed %1   Failed %2").arg(tally.passed).arg(tally.failed);
  if (tally.stopped) counts += QString("   Stopped %1").arg(tally.stopped);
  QStringList forms{TileCountsText(tally)};
  if (tally.Yield()) forms << counts;
  QString tight = QString("P %1  F %2").arg(tally.passed).arg(tally.failed);
  if (tally.stopped) tight += QString("  S %1").arg(tally.stopped);
  return forms << tight;
}

}  // namespace quorvel::station
