#pragma once

#include <QPixmap>
#include <QString>

// The kit's images live in the resource file under ":/skin/". A name is the file name without
// its folder, e.g. "box-closed.svg"; SVG files are rendered at the size asked for.
QPixmap SkinPixmap(const QString& name, QSize size = QSize());
