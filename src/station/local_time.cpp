/*
 * Turns the records' UTC texts into the station's local time; all three functions parse through
 * LocalOf and test its result for validity.
 */
#include "local_time.h"

#include <QDateTime>

namespace quorvel::station {

namespace {

QDateTime LocalOf(const std::string& utc) {
  QDateTime time = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODate);
  // Without its "Z", "2026-12-22T06:14:43" parses as local time and is refused here; the invalid
  // result makes callers fall back.
  if (!time.isValid() || time.timeSpec() != Qt::UTC) return {};
  return time.toLocalTime();
}

}  // namespace

QString LocalTimeText(const std::string& utc) {
  const QDateTime local = LocalOf(utc);
  return local.isValid() ? local.toString("yyyy-MM-dd HH:mm:ss t") : QString::fromStdString(utc);
}

std::string LocalTimeOf(const std::string& utc) {
  const QDateTime local = LocalOf(utc);
  return local.isValid() ? local.toString("yyyy-MM-ddTHH:mm:ss").toStdString() : utc;
}

QString LocalZoneAt(const std::string& utc) {
  const QDateTime local = LocalOf(utc);
  return local.isValid() ? local.timeZoneAbbreviation() : QString("UTC");
}

}  // namespace quorvel::station
