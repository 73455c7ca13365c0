#include "skin/SkinImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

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

// One parsed renderer per file, used on the GUI thread that paints. Never destroyed: the
// process's end may come after the application object is gone.
QSvgRenderer* SvgRenderer(const QString& file) {
    static auto* renderers = new QHash<QString, QSvgRenderer*>;
    auto found = renderers->find(file);
    if (found == renderers->end()) {
        auto* renderer = new QSvgRenderer(ResourcePath(file));
        if (!renderer->isValid()) {
            delete renderer;
            renderer = nullptr;
        }
        found = renderers->insert(file, renderer);
    }
    return *found;
}

bool IsSvg(const QString& file) {
    return file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
}

// Draws straight from the SVG, clipped to the target: the renderer itself does not clip to
// the view box, so a shape past the edge would reach the target's neighbours.
void RenderSkinImage(QPainter& painter, const QString& name, const QRectF& target) {
    const qsizetype hash = name.indexOf(u'#');
    const QString file = hash < 0 ? name : name.left(hash);
    if (!IsSvg(file)) {
        painter.drawPixmap(target, QPixmap(ResourcePath(file)), QRectF());
        return;
    }
    QSvgRenderer* renderer = SvgRenderer(file);
    if (!renderer) return;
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

}  // namespace

// Backgrounds repaint behind every fading label and hovering button; laying out an SVG's texts
// each time would cost far more than drawing a cached pixmap.
void PaintSkinImage(QPainter& painter, const QString& name, const QRectF& target) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (target.size() * ratio).toSize();
    if (pixels.isEmpty()) return;
    const QString key =
        QStringLiteral("skin:%1:%2x%3").arg(name).arg(pixels.width()).arg(pixels.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(pixels);
        pixmap.fill(Qt::transparent);
        QPainter pixmapPainter(&pixmap);
        RenderSkinImage(pixmapPainter, name, QRectF(QPointF(), QSizeF(pixels)));
        pixmapPainter.end();
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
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
