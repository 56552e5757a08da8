// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class PictureBox;
class QFont;
class QPaintDevice;
class QTextLayout;

// The arithmetic of the credits window's drawing, kept free of widgets.
namespace CreditsFrame {

// Pixels between one line's font size and the next line's top.
constexpr int LineGap = 6;
// The last line must be this far above the top edge before the credits end.
constexpr int EndMargin = 25;

struct Band
{
    std::int16_t top;
    int blue;
};

// The gradient's bands for a surface height in its own units: a band every
// five units from the top, blue falling from 255 by 1275 / height a band.
std::vector<Band> gradientBands(std::int16_t height);

// The text colour of a line whose top is at y pixels.
QColor textColour(float y);

// The top of line i (1-based) in pixels, for the font size in points taken
// as pixels and the scroll offset.
float lineTop(double fontSize, int line, std::int32_t scrollOffset);

// True once the top of the last line has risen more than EndMargin pixels
// above the top edge.
bool creditsOver(float lastLineTop);

// A credits line as the frames draw it, measured once when it is read: its
// width (which centres it), and the text to draw at the line's left edge
// plus offset. A line much wider than the panel is drawn as the part of it
// that can reach the panel, so a frame's work does not grow with its length.
struct PreparedLine
{
    double width = 0;
    QString drawn;
    double offset = 0;
    // The rows the drawn text can mark, in pixels from the line's top: its
    // letters' ink, with MarkMargin more each side.
    double markTop = 0;
    double markBottom = 0;
    // drawn laid out on one line, so the frames do not shape it again.
    std::shared_ptr<const QTextLayout> layout;
};

// Pixels of antialiasing allowed around a line's ink.
constexpr double MarkMargin = 2;

// Lines up to this many panel widths are drawn whole.
constexpr double WholeLineWidths = 3;

// The line centred in a panel panelWidth wide, measured in font on device
// (the frame buffer's image, whose resolution the drawing uses); width is
// the text's width as the frame buffer measures it.
PreparedLine prepareLine(const QString &text, double width, double panelWidth, const QFont &font,
                         const QPaintDevice *device);

} // namespace CreditsFrame

// Paints the blue gradient over the whole of surface, in its own units.
void DrawGradient(PictureBox *surface);
