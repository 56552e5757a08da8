// SPDX-License-Identifier: MIT
#include "text_box_style.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QIconEngine>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyleOption>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <optional>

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

// a^(1/5) for a in [0, 1], by Newton's method from above, where it falls
// steadily to the root: the maths library's pow is not usable at compile time.
constexpr double fifthRoot(double a)
{
    if (a <= 0)
        return 0;
    double root = 1;
    for (int step = 0; step < 200; ++step) {
        const double fourth = root * root * root * root;
        const double next = root - (fourth * root - a) / (5 * fourth);
        if (next >= root)
            break;
        root = next;
    }
    return root;
}

// How much light each 8-bit sRGB channel value gives, by the curve of the web
// accessibility guidelines' relative luminance: v / 12.92 up to 0.03928, else
// ((v + 0.055) / 1.055)^2.4. Worked out as the program is built, so that
// drawing a border calls no maths library: at start-up pow alone would map
// some 190 kB of it.
struct ChannelLight
{
    double of[256] = {};
    constexpr ChannelLight()
    {
        for (int level = 0; level < 256; ++level) {
            const double value = level / 255.0;
            if (value <= 0.03928) {
                of[level] = value / 12.92;
            } else {
                const double base = (value + 0.055) / 1.055;
                const double square = base * base;
                const double twelfth = square * square * square * square * square * square;
                of[level] = fifthRoot(twelfth);
            }
        }
    }
};
constexpr ChannelLight channelLight;

// The relative luminance and contrast ratio of the web's accessibility
// guidelines, by which a border needs 3:1 against what is around it.
double luminance(const QColor &color)
{
    return 0.2126 * channelLight.of[color.red()] + 0.7152 * channelLight.of[color.green()]
           + 0.0722 * channelLight.of[color.blue()];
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

namespace {

// An icon of the style that is asked of it the first time it is drawn or
// measured, then kept; empty once the style is gone.
class DeferredStyleIcon : public QIconEngine
{
public:
    DeferredStyleIcon(const QStyle *style, QStyle::StandardPixmap which) : m_style(style), m_which(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Asked as a button is laid out: the style's arrow is never empty, and
    // answering must not read it yet.
    bool isNull() override { return m_style.isNull(); }
    QString key() const override { return QStringLiteral("DeferredStyleIcon"); }
    QIconEngine *clone() const override { return new DeferredStyleIcon(*this); }

private:
    const QIcon &icon()
    {
        if (!m_icon)
            m_icon = m_style ? m_style->standardIcon(m_which) : QIcon();
        return *m_icon;
    }

    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon TextBoxStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    // The menu bar's overflow arrow is seen only when the menus do not fit
    // the window's width.
    if (standardIcon == SP_ToolBarHorizontalExtensionButton || standardIcon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new DeferredStyleIcon(baseStyle(), standardIcon));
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
