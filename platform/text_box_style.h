// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPalette>
#include <QProxyStyle>
#include <QString>

// The desktop style, with the borders of text boxes, the combo box and
// buttons drawn to be seen: a line of the window's text colour blended into
// its background, at least 3:1 against the window (the styles' own lines
// fall to 1:1 in dark ones), and around the control that has the focus,
// read-only or not, a ring two pixels wide in the highlight's hue, made
// light or dark enough to keep 3:1 against the window outside and the box or
// face inside. The menu bar's overflow arrow is read only when it is
// first drawn: the style's own icon would be decoded as the menu bar is made,
// and the probe for its format loads every image-format plugin at start-up.
class TextBoxStyle : public QProxyStyle
{
public:
    // Over the given style (owned from then on), or, without one, the style
    // the desktop asks for, as Qt picks it for the application.
    explicit TextBoxStyle(QStyle *base = nullptr);

    // The contrast ratio of the web's accessibility guidelines, 1 to 21.
    static double contrast(const QColor &a, const QColor &b);
    // Whether two colours are told apart at a glance, not only side by side.
    static bool plainlyUnlike(const QColor &a, const QColor &b);
    // The unfocused border's colour from the palette.
    static QColor borderColor(const QPalette &palette);
    // The focus ring's colour from the palette: the highlight where it stands
    // out 3:1 from the window, base and button face and plainly unlike the
    // border, else the nearest lighter or darker shade of its hue that does.
    static QColor ringColor(const QPalette &palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    // One icon for each standard picture, made the first time it is asked
    // for; the overflow arrow's is read from the style when first drawn.
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    // The border, or the ring when focused, of a text box (face NoRole: it
    // fills its base itself) or of a control with that face colour.
    static void drawBorder(QPainter *painter, const QRect &outer, const QPalette &palette, bool focused,
                           QPalette::ColorRole face);

    mutable QHash<int, QIcon> m_standardIcons;
    mutable QString m_iconTheme;
};
