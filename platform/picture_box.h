// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QString>

class QTextLayout;

// A picture box: a bordered panel that keeps an off-screen image of its inner
// area. Drawing goes into the image, also while the box is hidden, and the
// box shows the image when it is repainted. Coordinates are in the box's own
// units (twips or pixels) from the top-left corner of the inner area; pixels
// are device-independent, while the image holds the screen's device pixels
// (two per pixel each way at 200 %), so text and colours stay sharp.
class PictureBox : public QFrame
{
    Q_OBJECT

public:
    enum class ScaleMode { Twips, Pixels };

    // The standard 3D border, two pixels on each side.
    static constexpr int BorderWidth = 2;

    explicit PictureBox(QWidget *parent = nullptr);

    ScaleMode scaleMode() const { return m_scaleMode; }
    void setScaleMode(ScaleMode mode) { m_scaleMode = mode; }
    // The inner area's size in the box's units.
    double scaleWidth() const;
    double scaleHeight() const;

    QColor backColor() const { return m_backColor; }
    // Like a new background on the original control, this clears the image.
    void setBackColor(const QColor &colour);
    QColor foreColor() const { return m_foreColor; }
    void setForeColor(const QColor &colour) { m_foreColor = colour; }

    // Fills the rectangle between two corners, both corners included, with
    // outline and inside in one colour.
    void fillRect(double x1, double y1, double x2, double y2, const QColor &colour);
    // Draws text with the top-left corner of its line at topLeft, in the
    // text colour and the box's font, on a transparent background.
    void drawText(QPointF topLeft, const QString &text);
    // The same for text laid out beforehand on one line in the box's font,
    // which spares shaping it at every drawing.
    void drawText(QPointF topLeft, const QTextLayout &layout);
    // The width of text in the box's font, in the box's units.
    double textWidth(const QString &text) const;

    // The off-screen image of the inner area at the screen's device pixel
    // ratio: its pixel (x, y) in device-independent pixels is the image's
    // pixel (x, y) times devicePixelRatio().
    const QImage &image();
    // Shows the image: schedules a paint of the inner area from it; the
    // border is left as it is.
    void refresh() { update(contentsRect()); }
    // Shows the part of the image in area (in pixels of the inner area).
    void refresh(const QRegion &area);

    // Copies a width x height block of source's image at (sourceX, sourceY)
    // onto destination's image at (destX, destY), replacing what was there;
    // all in device-independent pixels, clipped to both images. False when
    // there is nothing to copy.
    static bool copyImage(PictureBox &destination, int destX, int destY, int width, int height, PictureBox &source,
                          int sourceX, int sourceY);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The image always matches the inner area and the screen's pixel ratio,
    // hidden or not; a box that was resized or moved to another screen keeps
    // what it had drawn where it still fits.
    QImage &surface();
    double toUnits(double pixels) const;
    double toPixels(double units) const;

    ScaleMode m_scaleMode = ScaleMode::Twips;
    QColor m_backColor = QColor(192, 192, 192);
    QColor m_foreColor = Qt::black;
    QImage m_image;
};
