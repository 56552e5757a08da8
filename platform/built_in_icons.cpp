/*
 * Builds the toolbar overflow icon from PNG images in Qt's resources on first request and keeps
 * one copy per text direction; requests for other icons go straight to the wrapped style.
 */
#include "built_in_icons.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

namespace BuiltInIcons {

// Returns a null image when the file is missing or cannot be decoded, so callers test for that.
QImage readPng(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace BuiltInIcons

BuiltInIconStyle::BuiltInIconStyle(const QString &baseStyleName) : QProxyStyle(QStyleFactory::create(baseStyleName))
{}

QIcon BuiltInIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                     const QWidget *widget) const
{
    if (standardIcon != SP_ToolBarHorizontalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The images and the choice of direction Qt's common style makes.
    const bool rtl = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
    // Taken by reference so that the pixmaps added below stay in the mutable cache.
    QIcon &icon = m_extension[rtl ? 1 : 0];
    // If no size loads, the slot stays null and the next request tries the files again.
    if (icon.isNull()) {
        const QString stem = rtl ? QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-rtl-")
                                 : QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-");
        // Right to left at size 16 reads toolbar-ext-h-rtl-16.png; a size that fails is left out.
        for (const int size : {8, 16, 32}) {
            const QImage image = BuiltInIcons::readPng(stem + QString::number(size) + QStringLiteral(".png"));
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        // A Qt without these images: the style's own icon, whatever it costs.
        if (icon.isNull())
            return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
    return icon;
}
