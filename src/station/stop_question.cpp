/*
 * Puts a modal question over the window and reduces the answer to a bool.
 */
#include "stop_question.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorvel::station {

bool AskToStopAndClose(QWidget* parent) {
  QMessageBox ask(QMessageBox::Question, "Quorvel Station",
                  "Chips are being programmed. Stop every unit and close the window, or go on "
                  "with the run?",
                  QMessageBox::NoButton, parent);
  QPushButton* stopAndClose = ask.addButton("Stop and close", QMessageBox::DestructiveRole);
  QPushButton* goOn = ask.addButton("Go on", QMessageBox::RejectRole);
  ask.setDefaultButton(goOn);
  ask.setEscapeButton(goOn);
  ask.exec();
  // Only the stopping button gives true: Escape, or StopAndClose closing the box, counts as `goOn`
  // and gives false.
  return ask.clickedButton() == stopAndClose;
}

}  // namespace quorvel::station
