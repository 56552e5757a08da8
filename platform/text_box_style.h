// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPalette>
#include <QProxyStyle>
#include <QString>

// The desktop style, with text boxes' borders drawn to be seen: a line of
// the window's text colour blended into its background, at least 3:1
// against the window (the style's own light line is under 2:1), and the
// highlight colour, two pixels wide, around the box that has the focus,
// read-only or not. The menu bar's overflow arrow is read only when it is
// first drawn: the style's own icon would be decoded as the menu bar is made,
// and the probe for its format loads every image-format plugin at start-up.
class TextBoxStyle : public QProxyStyle
{
public:
    TextBoxStyle();

    // The border's colour from the palette.
    static QColor borderColor(const QPalette &palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    // One icon for each standard picture, made the first time it is asked
    // for; the overflow arrow's is read from the style when first drawn.
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    mutable QHash<int, QIcon> m_standardIcons;
    mutable QString m_iconTheme;
};
