#pragma once

#include <QMessageBox>
#include <QString>

namespace quorvel {

// Window managers cut a title down to the width of its window, so a short text under a long
// caption ("Port is open" under "Error!") loses its caption. Widens `box` until its caption
// fits in the title bar beside the title-bar buttons.
void FitCaption(QMessageBox& box);

// The program's boxes: no owner, only OK, application-modal; returns once dismissed.
void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

}  // namespace quorvel
