#include "message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace quorvel {
namespace {

// Room the title bar takes besides the caption: the window menu and close buttons and the
// decoration's margins, as common window managers draw them.
constexpr int kTitleBarExtras = 140;

}  // namespace

void FitCaption(QMessageBox& box) {
  // Title bars use a face much like the application's, only bolder.
  QFont title = QApplication::font("QMdiSubWindowTitleBar");
  title.setBold(true);
  const int wanted = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                grid->rowCount(), 0, 1, grid->columnCount());
}

void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  FitCaption(box);
  box.exec();
}

}  // namespace quorvel
