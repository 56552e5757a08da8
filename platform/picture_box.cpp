#include "picture_box.h"

#include "twips.h"

#include <algorithm>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// 96 dots per inch, so point sizes give the same pixels on every screen.
constexpr int DotsPerMeter = 3780;

} // namespace

PictureBox::PictureBox(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(BorderWidth);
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

bool PictureBox::copyImage(PictureBox &destination, int destX, int destY, int width, int height,
                           PictureBox &source, int sourceX, int sourceY)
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
    // drawImage takes the source block in the image's own pixels.
    const qreal ratio = from.devicePixelRatio();
    const QRectF sourcePixels(block.x() * ratio, block.y() * ratio, block.width() * ratio, block.height() * ratio);
    QPainter painter(&to);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(block.translated(shift)), from, sourcePixels);
    return true;
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), surface());
}
