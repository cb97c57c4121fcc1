#pragma once

class QWidget;

namespace quorvel::station {

// Widens a dialog to what its title needs in a title bar, with room for the bar's icon and
// buttons: a window manager cuts the title of a dialog sized only to its fields.
void WidenForTitle(QWidget& dialog);

}  // namespace quorvel::station
