#pragma once

class QWidget;

namespace quorvel {

// Every showing of `window` puts its client area at the centre of the desktop. Placing the
// client area rather than the frame keeps the first showing where the later ones are: before
// a window manager has framed a window once, nobody knows how tall its title bar is.
void KeepAtDesktopCentre(QWidget& window);

}  // namespace quorvel
