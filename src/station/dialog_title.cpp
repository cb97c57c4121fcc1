#include "dialog_title.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLayout>
#include <QSpacerItem>
#include <QWidget>

namespace quorvel::station {

namespace {

// A title bar's icon and its three buttons, at the size of the common desktops' themes.
constexpr int kTitleBarRoom = 160;

}  // namespace

void WidenForTitle(QWidget& dialog) {
  dialog.adjustSize();  // a dialog that lays itself out on demand (QInputDialog) does so now
  QFont font = dialog.font();
  font.setBold(true);  // most themes draw the title bold
  const int needed = QFontMetrics(font).horizontalAdvance(dialog.windowTitle()) + kTitleBarRoom;
  dialog.setMinimumWidth(std::max(dialog.minimumWidth(), needed));
  // A dialog whose layout sets its size (QInputDialog's does, on show) keeps the width only
  // as its layout's.
  if (QLayout* layout = dialog.layout()) {
    const QMargins margins = layout->contentsMargins();
    layout->addItem(new QSpacerItem(needed - margins.left() - margins.right(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
  }
}

}  // namespace quorvel::station
