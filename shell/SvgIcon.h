#pragma once
// Icons drawn from the resources' SVG files, without Qt's SVG icon plugin: finding and
// mapping the plugin, and its reading of every file twice (once when the icon is made,
// again for each size drawn), were a third of the login page's building. A file is read
// once, when the icon is first used. Drawn as the plugin draws: the file's picture
// scaled into the size asked for, keeping its proportions, with the style's rendering
// for the disabled and active looks. Inline: the PDF viewer's module makes icons too.
#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <memory>

namespace zel {

class SvgIconEngine final : public QIconEngine {
public:
    explicit SvgIconEngine(const QString &file) : m_file(std::make_shared<File>(file)) {}

    QIconEngine *clone() const override { return new SvgIconEngine(*this); }
    QString key() const override { return QStringLiteral("zel-svg"); }
    bool isNull() override { return !m_file->renderer().isValid(); }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        QSize size = rect.size();
        if (painter->device())
            size *= painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(size, mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        Q_UNUSED(state);
        const QString cacheKey = QStringLiteral("zel-svg:%1:%2x%3:%4")
                                     .arg(m_file->name)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(int(mode));
        QPixmap pm;
        if (QPixmapCache::find(cacheKey, &pm))
            return pm;
        QSvgRenderer &renderer = m_file->renderer();
        if (!renderer.isValid())
            return pm;
        QSize actual = renderer.defaultSize();
        if (!actual.isNull())
            actual.scale(size, Qt::KeepAspectRatio);
        if (actual.isEmpty())
            return pm;
        QImage image(actual, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        pm = QPixmap::fromImage(image);
        if (mode != QIcon::Normal && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &option);
            if (!generated.isNull())
                pm = generated;
        }
        QPixmapCache::insert(cacheKey, pm);
        return pm;
    }

private:
    // The file, read on first use and shared by the icon's copies.
    struct File {
        explicit File(const QString &file) : name(file) {}
        QSvgRenderer &renderer()
        {
            if (!loaded) {
                loaded = true;
                svg.load(name);
            }
            return svg;
        }
        const QString name;
        bool loaded = false;
        QSvgRenderer svg;
    };
    std::shared_ptr<File> m_file;
};

// The icon of a file, e.g. ":/zel/exit.svg".
inline QIcon svgIcon(const QString &file) { return QIcon(new SvgIconEngine(file)); }

} // namespace zel
