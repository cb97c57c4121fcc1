#include "desktop_app.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>

#include "about.h"
#include "firmware.h"
#include "gui_panel.h"
#include "prog.h"
#include "serial_port.h"
#include "version.h"

namespace quorvel {
namespace {

// A DIL chip with its pins: the program's icon.
QPixmap ChipIcon() {
  QPixmap icon(32, 32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(190, 190, 200));
  for (int pin = 0; pin < 4; ++pin) {
    p.drawRect(QRectF(2, 6 + pin * 6, 5, 3));
    p.drawRect(QRectF(25, 6 + pin * 6, 5, 3));
  }
  p.setBrush(QColor(45, 45, 55));
  p.drawRoundedRect(QRectF(6, 3, 20, 26), 2, 2);
  p.setBrush(QColor(120, 120, 130));
  p.drawEllipse(QPointF(16, 7), 2, 2);
  p.setBrush(QColor(0, 160, 70));
  p.drawRect(QRectF(11, 14, 10, 8));
  return icon;
}

}  // namespace

void ApplyDesktopLook(QApplication& app) {
  QApplication::setApplicationName("Quorvel");
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  // The condensed face keeps every caption inside the form's fixed control sizes.
  QFont font("DejaVu Sans Condensed", 8);
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
  app.setWindowIcon(ChipIcon());
}

DesktopApp::DesktopApp(std::string settingsPath) : settings_(std::move(settingsPath)) {
  form1_ = std::make_unique<TForm1>(core_, settings_);
  form2_ = std::make_unique<TForm2>();
  form3_ = std::make_unique<TForm3>();
  form4_ = std::make_unique<TForm4>();
  form5_ = std::make_unique<TForm5>();
  GuiPanel& panel = form1_->WindowPanel();
  form1_->Bind(*form2_, *form3_, *form4_, *form5_);
  form2_->Bind(core_, settings_, panel);
  form3_->Bind(core_, panel);
}

DesktopApp::~DesktopApp() {
  // The worker uses every window and the state; it ends before any of them goes.
  form1_->JoinWorker();
}

void DesktopApp::Show() { form1_->show(); }

GuiPanel& DesktopApp::Panel() { return form1_->WindowPanel(); }

}  // namespace quorvel
