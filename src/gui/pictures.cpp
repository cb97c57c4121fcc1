/*
 * Draws the SVG resources afresh at each size asked for, so small icons are not scaled down from
 * one large bitmap.
 */
#include "pictures.h"

#include <QPainter>
#include <QSvgRenderer>

namespace quorvel {

QPixmap Picture(const QString& name, QSize size) {
  QSvgRenderer renderer(":/pictures/" + name + ".svg");
  QPixmap picture(size);
  // A new QPixmap has undefined contents.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  renderer.render(&painter);
  return picture;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(Picture("quorvel", QSize(side, side)));
  return icon;
}

}  // namespace quorvel
