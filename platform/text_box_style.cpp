// SPDX-License-Identifier: MIT
#include "text_box_style.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QGuiApplication>
#include <QIconEngine>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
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

// A drawn button: a flat one has no border by design.
bool isFramedButton(const QStyleOption *option, const QWidget *widget)
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    return button && !(button->features & QStyleOptionButton::Flat) && qobject_cast<const QPushButton *>(widget);
}

// Four bars inside the rectangle, crisp at any scale. Where the base style
// rounds its corners, the corner pixels stay as it drew them.
void drawOutline(QPainter *painter, const QRect &outer, const QColor &color, int width, bool keepCorners)
{
    const int cut = keepCorners ? 1 : 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRect(QRect(outer.left() + cut, outer.top(), outer.width() - 2 * cut, width));
    painter->drawRect(QRect(outer.left() + cut, outer.bottom() - width + 1, outer.width() - 2 * cut, width));
    painter->drawRect(QRect(outer.left(), outer.top() + cut, width, outer.height() - 2 * cut));
    painter->drawRect(QRect(outer.right() - width + 1, outer.top() + cut, width, outer.height() - 2 * cut));
    painter->restore();
}

} // namespace

TextBoxStyle::TextBoxStyle(QStyle *base) : QProxyStyle(base) {}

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

// The relative luminance of the web's accessibility guidelines.
double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channelLight.of[rgb.red()] + 0.7152 * channelLight.of[rgb.green()]
           + 0.0722 * channelLight.of[rgb.blue()];
}

QColor blend(const QColor &from, const QColor &to, double share)
{
    auto mix = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// What a ring meets: the window around a control, and inside it a box's
// base or a button's face.
constexpr QPalette::ColorRole RingNeighbours[] = {QPalette::Window, QPalette::Base, QPalette::Button};

// 3:1 against each of them.
bool standsOut(const QColor &line, const QPalette &palette)
{
    for (const QPalette::ColorRole role : RingNeighbours) {
        if (TextBoxStyle::contrast(line, palette.color(QPalette::Active, role)) < 3.0)
            return false;
    }
    return true;
}

} // namespace

double TextBoxStyle::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool TextBoxStyle::plainlyUnlike(const QColor &a, const QColor &b)
{
    // The "redmean" distance, a weighted RGB distance that follows the eye
    // well enough without a colour space; 150 of its 765 keeps even two
    // greys some 53 levels apart. Squared, so no root is taken.
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    const int meanRed = (x.red() + y.red()) / 2;
    const int red = x.red() - y.red();
    const int green = x.green() - y.green();
    const int blue = x.blue() - y.blue();
    const long weighted =
        ((512L + meanRed) * red * red >> 8) + 4L * green * green + ((767L - meanRed) * blue * blue >> 8);
    return weighted >= 150L * 150L;
}

QColor TextBoxStyle::ringColor(const QPalette &palette)
{
    const QColor given = palette.color(QPalette::Active, QPalette::Highlight).toRgb();
    const QColor highlight(given.red(), given.green(), given.blue());
    const QColor border = borderColor(palette);
    auto fits = [&](const QColor &candidate) {
        return standsOut(candidate, palette) && plainlyUnlike(candidate, border);
    };
    if (fits(highlight))
        return highlight;
    // The highlight's own hue, lighter or darker by the least that will do:
    // a dark style's deep blue becomes a bright one, still its blue.
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    highlight.getHslF(&hue, &saturation, &lightness);
    for (int step = 1; step <= 40; ++step) {
        for (const int sign : {1, -1}) {
            const float shifted = lightness + static_cast<float>(sign * step) / 40.0F;
            if (shifted < 0 || shifted > 1)
                continue;
            // In the 8-bit steps it will be drawn in.
            const QColor exact = QColor::fromHslF(hue, saturation, shifted).toRgb();
            const QColor candidate(exact.red(), exact.green(), exact.blue());
            if (fits(candidate))
                return candidate;
        }
    }
    // Nothing stands out against all of a palette whose window and faces lie
    // far apart: black or white, whichever is seen best.
    auto least = [&palette](const QColor &line) {
        double worst = 21;
        for (const QPalette::ColorRole role : RingNeighbours)
            worst = std::min(worst, contrast(line, palette.color(QPalette::Active, role)));
        return worst;
    };
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return least(black) >= least(white) ? black : white;
}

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
    // The inside of the frame is the box's own background, as the style has it.
    painter->fillRect(option->rect.adjusted(1, 1, -1, -1), option->palette.brush(QPalette::Base));
    drawBorder(painter, option->rect, option->palette, focused, QPalette::NoRole);
}

void TextBoxStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && isFramedButton(option, widget))
        drawBorder(painter, option->rect, option->palette, option->state & State_HasFocus, QPalette::Button);
}

void TextBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                      const QWidget *widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox && qobject_cast<const QComboBox *>(widget)) {
        // The focus sits in the text part, which the combo box's proxy gives it.
        const bool focused = (option->state & State_HasFocus) || widget->hasFocus();
        drawBorder(painter, option->rect, option->palette, focused, QPalette::Base);
    }
}

QRect TextBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                   const QWidget *widget) const
{
    QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
    // The text part is a widget of its own over the combo box: kept inside
    // the ring, or it would paint over it, and a pixel further in, so that
    // its selection never touches the ring.
    constexpr int inset = FrameWidth + 1;
    if (control == CC_ComboBox && subControl == SC_ComboBoxEditField && option)
        rect &= option->rect.adjusted(inset, inset, -inset, -inset);
    return rect;
}

void TextBoxStyle::drawBorder(QPainter *painter, const QRect &outer, const QPalette &palette, bool focused,
                              QPalette::ColorRole face)
{
    const int width = focused ? FrameWidth : 1;
    // A box is ours to the corner; a button or combo box keeps the style's
    // rounded corners.
    const bool keepCorners = face != QPalette::NoRole;
    drawOutline(painter, outer, focused ? ringColor(palette) : borderColor(palette), width, keepCorners);
    // Inside the line, a line of the plain face: it covers the style's own
    // outline, which some draw a pixel in (the border would look two pixels
    // wide, like the ring), and the bevel or gradient by which they light a
    // face's edge brighter than any palette colour; the ring is held to 3:1
    // against the face's own colour.
    if (keepCorners) {
        const QColor plain = palette.color(QPalette::Active, face);
        const QRect inner = outer.adjusted(width, width, -width, -width);
        drawOutline(painter, inner, plain, 1, false);
        // The ends of the style's rounded outline, just inside the corners.
        const QRect core = inner.adjusted(1, 1, -1, -1);
        for (const QPoint &corner : {core.topLeft(), core.topRight() - QPoint(1, 0),
                                     core.bottomLeft() - QPoint(0, 1), core.bottomRight() - QPoint(1, 1)})
            painter->fillRect(QRect(corner, QSize(2, 2)), plain);
    }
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
