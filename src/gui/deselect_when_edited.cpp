#include "deselect_when_edited.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace quorvel {

void DeselectWhenEdited(QComboBox* combo) {
  combo->setCompleter(nullptr);
  // Qt would pick the entry that matches the typed text when editing ends; a typed text
  // selects nothing here, whatever it reads.
  QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
  QObject::disconnect(combo->lineEdit(), &QLineEdit::returnPressed, combo, nullptr);
  QObject::connect(combo, &QComboBox::editTextChanged, combo, [combo](const QString& text) {
    const int selected = combo->currentIndex();
    if (selected < 0 || combo->itemText(selected) == text) return;
    QLineEdit* edit = combo->lineEdit();
    const int cursor = edit->cursorPosition();
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(-1);  // clears the edit text, which the user keeps
    edit->setText(text);
    edit->setCursorPosition(cursor);
  });
}

}  // namespace quorvel
