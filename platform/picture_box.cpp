// SPDX-License-Identifier: MIT
#include "picture_box.h"

#include "twips.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// 96 dots per inch, so point sizes give the same pixels on every screen.
constexpr int DotsPerMeter = 3780;

} // namespace

PictureBox::PictureBox(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(BorderWidth);
    // paintEvent covers every pixel it is asked for, so nothing is painted
    // under the box first; a new frame repaints the inner area alone.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double PictureBox::toUnits(double pixels) const
{
    return m_scaleMode == ScaleMode::Twips ? pixels * Twips::PerPixel : pixels;
}

double PictureBox::toPixels(double units) const
{
    return m_scaleMode == ScaleMode::Twips ? units / Twips::PerPixel : units;
}

double PictureBox::scaleWidth() const
{
    return toUnits(contentsRect().width());
}

double PictureBox::scaleHeight() const
{
    return toUnits(contentsRect().height());
}

QImage &PictureBox::surface()
{
    const QSize inner = contentsRect().size().expandedTo(QSize(0, 0));
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(inner) * ratio).toSize();
    if (m_image.size() != pixels || m_image.devicePixelRatio() != ratio) {
        QImage resized(pixels, QImage::Format_RGB32);
        // Painting on it stays in device-independent pixels; text is laid out
        // at 96 dots per inch of those and rasterised at the device's pixels.
        resized.setDevicePixelRatio(ratio);
        resized.setDotsPerMeterX(DotsPerMeter);
        resized.setDotsPerMeterY(DotsPerMeter);
        resized.fill(m_backColor);
        if (!m_image.isNull() && !resized.isNull()) {
            QPainter painter(&resized);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, m_image);
        }
        m_image = resized;
    }
    return m_image;
}

const QImage &PictureBox::image()
{
    return surface();
}

void PictureBox::setBackColor(const QColor &colour)
{
    m_backColor = colour;
    surface().fill(colour);
    update();
}

void PictureBox::fillRect(double x1, double y1, double x2, double y2, const QColor &colour)
{
    QImage &target = surface();
    if (target.isNull())
        return;
    // Each corner lands on its nearest pixel; the corner pixels are filled too.
    // (nearbyint rounds halves to even in the default rounding mode).
    const auto pixel = [this](double units) { return static_cast<int>(std::nearbyint(toPixels(units))); };
    const int left = pixel(std::min(x1, x2));
    const int top = pixel(std::min(y1, y2));
    const int right = pixel(std::max(x1, x2));
    const int bottom = pixel(std::max(y1, y2));
    QPainter painter(&target);
    painter.fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), colour);
}

void PictureBox::drawText(QPointF topLeft, const QString &text)
{
    QImage &target = surface();
    if (target.isNull())
        return;
    QPainter painter(&target);
    painter.setFont(font());
    painter.setPen(m_foreColor);
    const QFontMetricsF metrics(font(), &target);
    painter.drawText(QPointF(toPixels(topLeft.x()), toPixels(topLeft.y()) + metrics.ascent()), text);
}

void PictureBox::drawText(QPointF topLeft, const QTextLayout &layout)
{
    QImage &target = surface();
    if (target.isNull() || layout.lineCount() != 1)
        return;
    QPainter painter(&target);
    painter.setFont(font());
    painter.setPen(m_foreColor);
    // The line's top at topLeft puts its baseline the font's ascent lower.
    layout.draw(&painter, QPointF(toPixels(topLeft.x()), toPixels(topLeft.y())));
}

double PictureBox::textWidth(const QString &text) const
{
    // Measured as the image measures it, at its fixed resolution.
    static const QImage probe = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(DotsPerMeter);
        image.setDotsPerMeterY(DotsPerMeter);
        return image;
    }();
    return toUnits(QFontMetricsF(font(), &probe).horizontalAdvance(text));
}

bool PictureBox::copyImage(PictureBox &destination, int destX, int destY, int width, int height, PictureBox &source,
                           int sourceX, int sourceY)
{
    QImage &to = destination.surface();
    const QImage &from = source.surface();
    if (to.isNull() || from.isNull())
        return false;
    // The block, clipped to the source's and then the destination's area.
    const QRect fromArea(QPoint(0, 0), source.contentsRect().size());
    const QRect toArea(QPoint(0, 0), destination.contentsRect().size());
    const QPoint shift(destX - sourceX, destY - sourceY);
    const QRect block = QRect(sourceX, sourceY, width, height) & fromArea & toArea.translated(-shift);
    if (block.isEmpty())
        return false;
    const qreal ratio = from.devicePixelRatio();
    const int whole = static_cast<int>(ratio);
    if (whole == ratio && to.devicePixelRatio() == ratio && to.format() == from.format()) {
        // At a whole pixel ratio the block is whole rows of whole pixels of
        // the same kind: copied as they are, row by row.
        const QRect fromPixels(block.topLeft() * whole, block.size() * whole);
        const QRect toPixels = fromPixels.translated(shift * whole);
        if (QRect(QPoint(0, 0), from.size()).contains(fromPixels)
            && QRect(QPoint(0, 0), to.size()).contains(toPixels)) {
            const std::ptrdiff_t depth = from.depth() / 8;
            const auto bytes = static_cast<std::size_t>(fromPixels.width() * depth);
            for (int row = 0; row < fromPixels.height(); ++row)
                std::memcpy(to.scanLine(toPixels.y() + row) + toPixels.x() * depth,
                            from.constScanLine(fromPixels.y() + row) + fromPixels.x() * depth, bytes);
            return true;
        }
    }
    // drawImage takes the source block in the image's own pixels.
    const QRectF sourcePixels(block.x() * ratio, block.y() * ratio, block.width() * ratio, block.height() * ratio);
    QPainter painter(&to);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(block.translated(shift)), from, sourcePixels);
    return true;
}

void PictureBox::refresh(const QRegion &area)
{
    const QRect inner = contentsRect();
    update(area.translated(inner.topLeft()) & inner);
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect inner = contentsRect();
    if (!inner.contains(event->rect())) {
        // The border is drawn over the window's background, which the box
        // paints itself as it is opaque; so is any sliver the image leaves
        // at a fractional pixel ratio.
        painter.fillRect(event->rect(), palette().brush(backgroundRole()));
        drawFrame(&painter);
    }
    painter.drawImage(inner.topLeft(), surface());
}
