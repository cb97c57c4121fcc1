/*
 * Turns a tally into display text: a sentence for the header and report, and a tile line in
 * several lengths. The counts behind the yield come first; stopped, refused and unrecorded chips
 * follow, each only when it is not zero.
 */
#include "tally_text.h"

namespace quorvel::station {

namespace {

// `yield` is a fraction: 12 of 13 is 0.923..., shown as "92.3 %".
QString Percent(double yield) { return QString::number(100.0 * yield, 'f', 1) + " %"; }

// The chips a stop cut short, those the image does not fit and those in no record, after the
// counts that make the yield.
QString Apart(const production::Tally& tally, const QString& stopped, const QString& refused,
              const QString& notRecorded) {
  QString text;
  if (tally.stopped) text += stopped.arg(tally.stopped);
  if (tally.refused) text += refused.arg(tally.refused);
  if (tally.NotRecorded()) text += notRecorded.arg(tally.NotRecorded());
  return text;
}

}  // namespace

QString TallyText(const production::Tally& tally) {
  // Without a yield, chips or unrecorded results may still exist, so "no chips yet" needs both to
  // be zero.
  QString text = tally.Yield() ? QString("%1 of %2 passed (%3)")
                                     .arg(tally.passed)
                                     .arg(tally.Decided())
                                     .arg(Percent(*tally.Yield()))
                 : tally.Chips() || tally.NotRecorded() ? QString("no yield yet")
                                                        : QString("no chips yet");
  if (tally.stopped) text += QString(", %1 stopped").arg(tally.stopped);
  if (tally.refused) text += QString(", %1 refused").arg(tally.refused);
  // Passed and failed stay separate here, where the tile lines give one NotRecorded() figure.
  if (tally.passedNotRecorded) text += QString(", %1 passed, not recorded").arg(tally.passedNotRecorded);
  if (tally.failedNotRecorded) text += QString(", %1 failed, not recorded").arg(tally.failedNotRecorded);
  return text;
}

QString TileCountsText(const production::Tally& tally) {
  QString text = QString("Passed %1   Failed %2").arg(tally.passed).arg(tally.failed) +
                 Apart(tally, "   Stopped %1", "   Refused %1", "   Not recorded %1");
  if (const auto yield = tally.Yield()) text += "   " + Percent(*yield);
  return text;
}

QStringList TileCountsTexts(const production::Tally& tally) {
  const QString counts = QString("Passed %1   Failed %2").arg(tally.passed).arg(tally.failed) +
                         Apart(tally, "   Stopped %1", "   Refused %1", "   Not recorded %1");
  QStringList forms{TileCountsText(tally)};
  // Without a yield this form would equal the full line, so it is left out.
  if (tally.Yield()) forms << counts;
  // LayOutTile takes the first form that fits and falls back to the last, so the order must run
  // from longest to shortest.
  return forms << QString("P %1  F %2").arg(tally.passed).arg(tally.failed) + Apart(tally, "  S %1", "  R %1", "  NR %1");
}

}  // namespace quorvel::station
