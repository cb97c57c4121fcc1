#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quorvel {

// The program's pictures are SVG files in its Qt resource (:/pictures/NAME.svg); the icon
// is the same file that is installed into the desktop's icon theme.
QPixmap Picture(const QString& name, QSize size);
QIcon ProgramIcon();

}  // namespace quorvel
