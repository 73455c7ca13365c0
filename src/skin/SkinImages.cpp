#include "skin/SkinImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

// The images sit in a static library: nothing would pull their resource object into a program
// unless something here names it.
static void InitSkinResources() {
    Q_INIT_RESOURCE(skin);
}

namespace {

QString ResourcePath(const QString& file) {
    static const bool initialised = (InitSkinResources(), true);
    (void)initialised;
    return QStringLiteral(":/skin/") + file;
}

// Parsing an SVG is the costly part; a renderer per file lives as long as the process, on the
// GUI thread that paints.
QSvgRenderer* SvgRenderer(const QString& file) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(file);
    if (found == renderers.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(ResourcePath(file));
        found = renderers.insert(file, renderer->isValid() ? renderer : nullptr);
    }
    return found->get();
}

bool IsSvg(const QString& file) {
    return file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
}

}  // namespace

void PaintSkinImage(QPainter& painter, const QString& name, const QRectF& target) {
    const qsizetype hash = name.indexOf(u'#');
    const QString file = hash < 0 ? name : name.left(hash);
    if (!IsSvg(file)) {
        painter.drawPixmap(target, QPixmap(ResourcePath(file)), QRectF());
        return;
    }
    QSvgRenderer* renderer = SvgRenderer(file);
    if (!renderer) return;
    // The renderer does not clip to the view box: a shape past the edge would reach the
    // neighbours of the target.
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    if (hash < 0) {
        renderer->render(&painter, target);
    } else {
        const QString element = name.mid(hash + 1);
        if (renderer->elementExists(element)) renderer->render(&painter, element, target);
    }
    painter.restore();
}

bool SkinImageExists(const QString& name) {
    const qsizetype hash = name.indexOf(u'#');
    if (hash < 0) return QFile::exists(ResourcePath(name));
    QSvgRenderer* renderer = SvgRenderer(name.left(hash));
    return renderer && renderer->elementExists(name.mid(hash + 1));
}

QPixmap SkinPixmap(const QString& name, QSize size) {
    if (!name.contains(u'#')) {
        const QString path = ResourcePath(name);
        if (!size.isValid()) return QPixmap(path);
        return QIcon(path).pixmap(size);
    }
    QSvgRenderer* renderer = SvgRenderer(name.left(name.indexOf(u'#')));
    if (!renderer) return QPixmap();
    if (!size.isValid()) {
        size = renderer->boundsOnElement(name.mid(name.indexOf(u'#') + 1)).size().toSize();
    }
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintSkinImage(painter, name, QRectF(QPointF(), QSizeF(size)));
    return pixmap;
}

QIcon SkinIcon(const QString& name) {
    return QIcon(ResourcePath(name));
}
