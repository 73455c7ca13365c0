#include "skin/SkinImages.h"

#include <QIcon>

QPixmap SkinPixmap(const QString& name, QSize size) {
    const QString path = QStringLiteral(":/skin/") + name;
    if (!size.isValid()) return QPixmap(path);
    return QIcon(path).pixmap(size);
}
