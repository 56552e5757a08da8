// SPDX-License-Identifier: MIT
#include "text_box_style.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleOption>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {

bool isTextBox(const QWidget *widget)
{
    return qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QLineEdit *>(widget);
}

// A box's frame is two pixels wide, so the focus shows as a ring of two.
constexpr int FrameWidth = 2;

} // namespace

TextBoxStyle::TextBoxStyle() = default;

namespace {

// The relative luminance and contrast ratio of the web's accessibility
// guidelines, by which a border needs 3:1 against what is around it.
double luminance(const QColor &color)
{
    auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blend(const QColor &from, const QColor &to, double share)
{
    auto mix = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

} // namespace

QColor TextBoxStyle::borderColor(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // Half way to the text colour, or nearer where that is too faint; the
    // text colour itself at most.
    for (int tenths = 5; tenths < 10; ++tenths) {
        const QColor candidate = blend(window, text, tenths / 10.0);
        if (contrast(candidate, window) >= 3.0)
            return candidate;
    }
    return text;
}

void TextBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    const bool frame = element == PE_Frame || element == PE_FrameLineEdit;
    if (!frame || !option || !isTextBox(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool focused = (option->state & State_HasFocus) || widget->hasFocus();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QRect outer = option->rect;
    // The inside of the frame is the box's own background, as the style has it.
    painter->fillRect(outer.adjusted(1, 1, -1, -1), option->palette.brush(QPalette::Base));
    const QColor line =
        focused ? option->palette.color(QPalette::Active, QPalette::Highlight) : borderColor(option->palette);
    painter->setPen(Qt::NoPen);
    painter->setBrush(line);
    const int width = focused ? FrameWidth : 1;
    // Four bars inside the rectangle: crisp at any scale.
    painter->drawRect(QRect(outer.left(), outer.top(), outer.width(), width));
    painter->drawRect(QRect(outer.left(), outer.bottom() - width + 1, outer.width(), width));
    painter->drawRect(QRect(outer.left(), outer.top(), width, outer.height()));
    painter->drawRect(QRect(outer.right() - width + 1, outer.top(), width, outer.height()));
    painter->restore();
}

int TextBoxStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_DefaultFrameWidth && isTextBox(widget))
        return FrameWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QIcon TextBoxStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    // The base style decodes its picture into a new icon at every call, and
    // each new icon drawn leaves its own entries in the pixmap cache, which
    // keeps them until it is full (10 MB): every message box made its OK
    // button's icon anew. The icon without an option depends only on the
    // picture, the layout direction and the icon theme.
    if (option)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    if (QIcon::themeName() != m_iconTheme) {
        m_standardIcons.clear();
        m_iconTheme = QIcon::themeName();
    }
    const int key = static_cast<int>(standardIcon) * 2 + (QGuiApplication::isRightToLeft() ? 1 : 0);
    auto found = m_standardIcons.constFind(key);
    if (found == m_standardIcons.constEnd())
        found = m_standardIcons.insert(key, QProxyStyle::standardIcon(standardIcon, nullptr, widget));
    return *found;
}
