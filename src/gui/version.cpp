/*
 * Fills three labels with the unit's answers to three one-letter queries, each turned into text by
 * the caption function listed beside it. Bind() must come before the first showing, since
 * FormShow() and done() use its pointers unchecked. The queries run one after another on the UI
 * thread, inside the show event.
 */
#include "version.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "common/display.h"
#include "core_state.h"
#include "link/exchanges.h"
#include "link/query_captions.h"
#include "pictures.h"
#include "placement.h"
#include "ui_version.h"

namespace quorvel {
namespace {

// Turns each byte into one character, so 0xB5 becomes "µ", where reading it as UTF-8 would fail.
QString Latin1(const std::string& caption) {
  return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
}

void ShowAnswer(QLabel* label, const QString& caption, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->setText(caption);
  label->adjustSize();  // grows to the right from its left edge
}

const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

}  // namespace

VersionDialog::VersionDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::VersionDialog>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  KeepAtDesktopCentre(*this);
  Label1 = ui_->Label1;
  k1 = ui_->k1;
  Label3 = ui_->Label3;
  k2 = ui_->k2;
  Label5 = ui_->Label5;
  k3 = ui_->k3;
  Image1 = ui_->Image1;
  BitBtn1 = ui_->BitBtn1;

  for (QLabel* answer : {k1, k2, k3})
    ShowAnswer(answer, Latin1(std::string(kNoAnswerCaption)), kRed);
  Image1->setPixmap(Picture("chip", QSize(57, 49)));
  connect(BitBtn1, &QPushButton::clicked, this, &VersionDialog::BitBtn1Click);
}

VersionDialog::~VersionDialog() = default;

void VersionDialog::Bind(CoreState& state, Display& display) {
  state_ = &state;
  display_ = &display;
}

void VersionDialog::showEvent(QShowEvent* event) {
  // Comes before the base class call so that the labels are filled first; spontaneous events, such
  // as restoring the window, ask nothing again.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void VersionDialog::FormShow() {
  display_->StopIdleTimer();
  SerialLink& link = state_->link;
  const struct {
    char letter;
    QLabel* label;
    std::string (*caption)(std::span<const std::uint8_t>);
  } queries[] = {{'i', k1, DeviceTypeCaption}, {'s', k2, VersionCaption}, {'v', k3, VersionCaption}};
  for (const auto& query : queries) {
    const std::vector<std::uint8_t> answer = Query(link, query.letter);
    // An empty answer never reaches a caption function. The other branch also resets a label left
    // green by an earlier showing.
    if (!answer.empty())
      ShowAnswer(query.label, Latin1(query.caption(answer)), kGreen);
    else
      ShowAnswer(query.label, Latin1(std::string(kNoAnswerCaption)), kRed);
  }
}

void VersionDialog::BitBtn1Click() { accept(); }

// accept() and reject() both end here, so one restart covers every way of closing.
void VersionDialog::done(int result) {
  display_->StartIdleTimer();
  QDialog::done(result);
}

}  // namespace quorvel
