// SPDX-License-Identifier: MIT
#include "text_fit.h"

#include "controls.h"
#include "twips.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace TestSupport {

namespace {

struct Ink
{
    int pixels = 0;
    QRect bounds;
};

// The pixels in the text's own colour: glyphs' cores, not their smoothed
// edges, borders or backgrounds.
Ink inkOf(QWidget *control)
{
    const QColor text = control->palette().color(control->foregroundRole());
    const QImage image = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y));
            const int distance = std::max({std::abs(pixel.red() - text.red()), std::abs(pixel.green() - text.green()),
                                           std::abs(pixel.blue() - text.blue())});
            if (distance < 60) {
                ++ink.pixels;
                ink.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

} // namespace

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString cutText(QWidget *control)
{
    // No caret or selection, which come and go between the two pictures.
    control->clearFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->deselect();
        edit->setCursorPosition(0);
    }
    const QRect place = control->geometry();
    const Ink shown = inkOf(control);
    control->setGeometry(QRect(place.topLeft(), QSize(place.width() * 3 + 60, place.height() * 3 + 30)));
    const Ink roomy = inkOf(control);
    control->setGeometry(place);
    if (roomy.pixels == 0)
        return QStringLiteral("%1 shows no text").arg(control->objectName());
    // A caption centred at half a pixel may smooth a pixel or two otherwise.
    const int slack = std::max(2, roomy.pixels / 30);
    if (std::abs(shown.pixels - roomy.pixels) <= slack && shown.bounds.size() == roomy.bounds.size())
        return QString();
    return QStringLiteral("%1 at %2 cuts its text: %3 pixels of ink within %4, %5 within %6 given room")
        .arg(control->objectName(), describe(place))
        .arg(shown.pixels)
        .arg(describe(shown.bounds))
        .arg(roomy.pixels)
        .arg(describe(roomy.bounds));
}

QStringList layoutFaults(QWidget *client, const QSizeF &designTwips)
{
    QList<QWidget *> controls;
    for (QWidget *child : client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !Controls::designPlace(child).isNull())
            controls += child;
    }
    QStringList faults;
    if (controls.isEmpty())
        faults += QStringLiteral("no control at a design place");
    const double scale = client->width() / (designTwips.width() / Twips::PerPixel);
    const QRect area = client->rect();
    for (QWidget *control : controls) {
        const QRect place = control->geometry();
        const QRectF design = Controls::designPlace(control);
        if (!area.contains(place))
            faults += QStringLiteral("%1 at %2 leaves the client area").arg(control->objectName(), describe(place));
        const QRectF expected(design.x() * scale / Twips::PerPixel, design.y() * scale / Twips::PerPixel,
                              design.width() * scale / Twips::PerPixel, design.height() * scale / Twips::PerPixel);
        if (std::abs(place.x() - expected.x()) > 1 || std::abs(place.y() - expected.y()) > 1
            || std::abs(place.width() - expected.width()) > 1 || std::abs(place.height() - expected.height()) > 1)
            faults += QStringLiteral("%1 at %2 is not at its design place at scale %3")
                          .arg(control->objectName(), describe(place))
                          .arg(scale);
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRectF a = Controls::designPlace(controls[i]);
            const QRectF b = Controls::designPlace(controls[j]);
            const QRect pa = controls[i]->geometry();
            const QRect pb = controls[j]->geometry();
            const QString pair = controls[i]->objectName() + QStringLiteral(" and ") + controls[j]->objectName();
            if (!a.intersects(b) && pa.intersects(pb))
                faults += pair + QStringLiteral(" overlap");
            const auto order = [](double x, double y) { return (x > y) - (x < y); };
            if (order(a.left(), b.left()) != order(pa.left(), pb.left())
                || order(a.top(), b.top()) != order(pa.top(), pb.top()))
                faults += pair + QStringLiteral(" are out of the design's order");
        }
    }
    return faults;
}

} // namespace TestSupport
