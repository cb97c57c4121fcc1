/*
 * Shortens a by-id port path to its first and last words, after cutting the bus prefix and the
 * interface suffix.
 */
#include "unit_label.h"

#include <QRegularExpression>

namespace quorvel::station {

QString DefaultUnitLabel(const QString& port) {
  static const QString kById = "/dev/serial/by-id/";
  if (!port.startsWith(kById)) return port;
  QString name = port.mid(kById.size());
  // udev's name: BUS-MAKER_PRODUCT_SERIAL-ifNN[-portN], spaces made underscores.
  name.remove(QRegularExpression("-if[0-9]+(-port[0-9]+)?$"));
  name.remove(QRegularExpression("^[a-z]+-"));
  const QStringList words = name.split('_', Qt::SkipEmptyParts);
  // With fewer than three words there is no middle to leave out.
  if (words.size() < 3) return name.isEmpty() ? port : name;
  return words.front() + QChar(0x2026) + words.back();
}

}  // namespace quorvel::station
