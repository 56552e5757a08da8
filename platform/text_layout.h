// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

// The design's twips assume the design font. A larger font (the desktop's,
// its larger-text setting, the Font size menu) would be cut by the design's
// boxes, so a window's whole layout grows with its text: one scale for the
// window, the smallest that gives every control what its text needs, never
// below 1, so the design font keeps the design's pixels exactly.
namespace TextLayout {

// The font the twips were designed for, the program's application font.
QFont designFont();

// What one control's text needs: the control's whole size in pixels (0 for
// no need in that direction), and its design place in twips.
struct Need
{
    QRectF twips;
    QSize pixels;
};

// The window's scale: at least 1, and at least each control's need over its
// design size.
double scaleFor(const QList<Need> &needs);

// Twips at a scale, rounded as Twips::toPixels rounds; each of a rectangle's
// four values on its own, so at scale 1 these are Twips::toRect's pixels.
int scaledPixels(double twips, double scale);
QRect scaledRect(const QRectF &twips, double scale);
QSize scaledSize(double width, double height, double scale);

// A caption as a label or button draws it: one line, an ampersand marking
// the access key (and two standing for one), with chrome around the text.
QSize captionNeed(const QFont &font, const QString &caption, const QSize &chrome);
// One line of the font, as wide as the widest of texts (none: no width).
QSize lineNeed(const QFont &font, const QStringList &texts, const QSize &chrome);
// The whole lines of the font a box of this height shows, at least one.
int linesShown(const QFont &font, int height, int chromeHeight);
// That many lines of the font, and the widest of texts; text wraps, so only
// texts that must stay on one line give a width.
QSize linesNeed(const QFont &font, int lines, const QStringList &texts, const QSize &chrome);

// Gives a window the client size of a new scale. A window on screen, or
// placed for it, grows or shrinks around its centre (a desktop's font can
// come after the window was centred), kept within the screen's work area as
// far as it fits.
void resizeWindow(QWidget *window, const QSize &client);

// A window's controls at their design places, scaled as their fonts need.
// Whenever a control's font changes (the desktop's font, a Font size
// command) the scale is worked out again and the controls are placed anew.
class Layout : public QObject
{
public:
    // onScale runs once the controls are placed, the first time and at each
    // new scale: the window sizes its client area and places what it moves.
    Layout(QWidget *window, std::function<void(double)> onScale);

    // A label, button, one-line box, editable combo box or multi-line box at
    // its design place (Controls::place); texts are what a box must show on
    // one line. placed false: the window places it itself (a moving control).
    void add(QWidget *control, const QStringList &texts = {}, bool placed = true);

    double scale() const { return m_scale; }
    // The needs of the controls' current fonts.
    QList<Need> needs() const;
    // Works the scale out and places every control.
    void update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> control;
        QRectF twips;
        QStringList texts;
        bool placed;
        // A multi-line box shows at any font as many lines as the design
        // font shows in its design height.
        int lines;
    };
    Need needOf(const Entry &entry) const;

    std::function<void(double)> m_onScale;
    std::vector<Entry> m_entries;
    double m_scale = 1.0;
    bool m_applied = false;
    bool m_updating = false;
};

} // namespace TextLayout
