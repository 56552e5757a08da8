#pragma once

#include <QIcon>
#include <QProxyStyle>

// The application's style, with the icons it would read from Qt's resources
// through QIcon(path) decoded by the built-in PNG reader instead: a path icon
// asks every image-format plugin (gif, ico, jpeg, svg ...) what it can read,
// which start-up has no use for. Everything else is the style's own.
class BuiltInIconStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Wraps a fresh instance of the style named, such as QApplication::style()->name().
    explicit BuiltInIconStyle(const QString &baseStyleName);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    // The menu bar's overflow button, left to right and right to left.
    mutable QIcon m_extension[2];
};

namespace BuiltInIcons {

// The PNG image at path read as PNG: no format is guessed and no plugin asked.
QImage readPng(const QString &path);

} // namespace BuiltInIcons
