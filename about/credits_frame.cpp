// SPDX-License-Identifier: MIT
#include "credits_frame.h"

#include "picture_box.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CreditsFrame {

namespace {

// Nearest whole number with halves to even (the default rounding mode).
int whole(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

std::int16_t toInt16(double value)
{
    const double limited = std::clamp(std::nearbyint(value), double(std::numeric_limits<std::int16_t>::min()),
                                      double(std::numeric_limits<std::int16_t>::max()));
    return static_cast<std::int16_t>(limited);
}

} // namespace

std::vector<Band> gradientBands(std::int16_t height)
{
    std::vector<Band> bands;
    if (height < 0)
        return bands;
    float blue = 255.0f;
    // Divided in double, held in single precision; a zero height has one band.
    const float step = height > 0 ? static_cast<float>(-1275.0 / height) : 0.0f;
    bands.reserve(static_cast<std::size_t>(height) / 5 + 1);
    for (int y = 0; y <= height; y += 5) {
        bands.push_back({static_cast<std::int16_t>(y), std::clamp(whole(blue), 0, 255)});
        blue = blue + step;
    }
    return bands;
}

QColor textColour(float y)
{
    if (y >= 245.0f)
        return QColor(255, 255, 255);
    if (y > 15.0f) {
        // The ratios are divided first, then multiplied by the height.
        const int redGreen = std::min(whole(255.0 / 235.0 * y), 255);
        const int blue = std::min(whole(255.0 / 25.0 * y), 255);
        return QColor(redGreen, redGreen, blue);
    }
    return QColor(0, 0, 0);
}

float lineTop(double fontSize, int line, std::int32_t scrollOffset)
{
    return static_cast<float>(fontSize * line + double(LineGap) * line + double(scrollOffset));
}

bool creditsOver(float lastLineTop)
{
    return lastLineTop < -float(EndMargin);
}

namespace {

// drawn on one line, laid out as QPainter::drawText lays it out (left to
// right, unwrapped), with the result kept.
std::shared_ptr<const QTextLayout> laidOutOnce(const QString &drawn, const QFont &font, const QPaintDevice *device)
{
    auto layout = std::make_shared<QTextLayout>(drawn, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setNumColumns(static_cast<int>(drawn.size()));
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

PreparedLine withMarks(PreparedLine line, const QFont &font, const QPaintDevice *device)
{
    line.layout = laidOutOnce(line.drawn, font, device);
    const QFontMetricsF metrics(font, device);
    // The ink as drawn with the line's top at 0, whose baseline is at the ascent.
    const QRectF ink = metrics.boundingRect(line.drawn).translated(0, metrics.ascent());
    line.markTop = ink.top() - MarkMargin;
    line.markBottom = ink.bottom() + MarkMargin;
    return line;
}

PreparedLine partReachingThePanel(const QString &text, double width, double panelWidth, const QFont &font,
                                  const QPaintDevice *device)
{
    PreparedLine line;
    line.width = width;
    line.drawn = text;
    if (width <= WholeLineWidths * panelWidth)
        return line;
    // The positions of the line laid out whole, so the part drawn alone has
    // its letters exactly where the whole line would have them.
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine laidOut = layout.createLine();
    if (!laidOut.isValid()) {
        layout.endLayout();
        return line;
    }
    laidOut.setNumColumns(static_cast<int>(text.size()));
    layout.endLayout();

    // The panel spans [width / 2 - panelWidth / 2, width / 2 + panelWidth / 2]
    // of the line; a margin of a panel width each side covers any letter
    // that reaches in from outside.
    const double left = width / 2 - panelWidth / 2 - panelWidth;
    const double right = width / 2 + panelWidth / 2 + panelWidth;
    const int from = std::max(0, laidOut.xToCursor(left, QTextLine::CursorBetweenCharacters) - 1);
    const int to =
        std::min(static_cast<int>(text.size()), laidOut.xToCursor(right, QTextLine::CursorBetweenCharacters) + 1);
    line.drawn = text.mid(from, to - from);
    line.offset = laidOut.cursorToX(from);
    return line;
}

} // namespace

PreparedLine prepareLine(const QString &text, double width, double panelWidth, const QFont &font,
                         const QPaintDevice *device)
{
    return withMarks(partReachingThePanel(text, width, panelWidth, font, device), font, device);
}

static std::int16_t surfaceWidth(const PictureBox &surface)
{
    return toInt16(surface.scaleWidth());
}

static std::int16_t surfaceHeight(const PictureBox &surface)
{
    return toInt16(surface.scaleHeight());
}

} // namespace CreditsFrame

void DrawGradient(PictureBox *surface)
{
    if (!surface)
        return;
    const std::int16_t width = CreditsFrame::surfaceWidth(*surface);
    const std::int16_t height = CreditsFrame::surfaceHeight(*surface);
    // Each band is six units tall and starts five below the last, so the
    // later band paints over the overlap.
    for (const CreditsFrame::Band &band : CreditsFrame::gradientBands(height))
        surface->fillRect(-1, band.top - 1, width, band.top + 5, QColor(0, 0, band.blue));
}
