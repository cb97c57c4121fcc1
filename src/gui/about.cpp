#include "about.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "placement.h"
#include "ui_about.h"

namespace quorvel {
namespace {

constexpr int kBlinkMillis = 300;

void SetPixelHeight(QLabel* label, int pixels) {
  QFont font = label->font();
  font.setPixelSize(pixels);
  label->setFont(font);
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  KeepAtDesktopCentre(*this);
  Label3 = ui_->Label3;
  Label5 = ui_->Label5;
  Label1 = ui_->Label1;
  Label2 = ui_->Label2;
  Label4 = ui_->Label4;
  Label6 = ui_->Label6;

  SetPixelHeight(Label3, 19);
  SetPixelHeight(Label5, 19);
  SetPixelHeight(Label1, 16);
  QPalette red = Label5->palette();
  red.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
  Label5->setPalette(red);
  // A click on a label stays with the label; only the window's own surface closes it.
  for (QLabel* label : {Label3, Label5, Label1, Label2, Label4, Label6}) {
    label->setAttribute(Qt::WA_NoMousePropagation);
    label->adjustSize();
  }

  Timer1 = new QTimer(this);
  Timer1->setInterval(kBlinkMillis);
  connect(Timer1, &QTimer::timeout, this, &AboutDialog::Timer1Timer);
  Timer1->start();
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::Timer1Timer() {
  if (!BlinkPhase) {
    Label5->setVisible(true);
    BlinkPhase = true;
  } else {
    Label5->setVisible(false);
    BlinkPhase = false;
  }
}

void AboutDialog::FormClick() { close(); }

void AboutDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    FormClick();
  QDialog::mouseReleaseEvent(event);
}

}  // namespace quorvel
