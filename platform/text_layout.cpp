// SPDX-License-Identifier: MIT
#include "text_layout.h"

#include "controls.h"
#include "twips.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace TextLayout {

namespace {

// QLineEdit keeps these around its text, inside its frame (qlineedit_p.h).
// The caret is left out: at the end of a text that fills the box it moves
// the text by a pixel, which the first letter's bearing takes.
constexpr int LineEditHorizontalMargin = 2;
constexpr int LineEditVerticalMargin = 1;

QString withoutAccessKeys(const QString &caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        shown += caption.at(i);
    }
    return shown;
}

int widest(const QFontMetrics &metrics, const QStringList &texts)
{
    int width = 0;
    for (const QString &text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    return width;
}

QSize lineEditChrome(const QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = QRect(0, 0, 200, 100);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins text = edit->textMargins();
    return QSize(option.rect.width() - contents.width() + text.left() + text.right() + 2 * LineEditHorizontalMargin,
                 option.rect.height() - contents.height() + text.top() + text.bottom() + 2 * LineEditVerticalMargin);
}

QSize comboChrome(const QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.rect = QRect(0, 0, 200, 100);
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return QSize(option.rect.width() - field.width() + 2 * LineEditHorizontalMargin,
                 option.rect.height() - field.height() + 2 * LineEditVerticalMargin);
}

QSize plainTextChrome(const QPlainTextEdit *box)
{
    // The first line starts one document margin below the frame; the margin
    // below the last line is room, not text.
    const int frame = box->frameWidth();
    const int margin = static_cast<int>(std::ceil(box->document()->documentMargin()));
    return QSize(2 * frame + 2 * margin, 2 * frame + margin);
}

QSize captionChrome(const QWidget *control)
{
    if (auto *button = qobject_cast<const QAbstractButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        const int around = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
                           + 2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        return QSize(around, around);
    }
    const auto *label = qobject_cast<const QLabel *>(control);
    const QMargins margins = label ? label->contentsMargins() : QMargins();
    const int margin = label ? label->margin() : 0;
    return QSize(margins.left() + margins.right() + 2 * margin, margins.top() + margins.bottom() + 2 * margin);
}

} // namespace

QFont designFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(7.5);
    return font;
}

double scaleFor(const QList<Need> &needs)
{
    double scale = 1.0;
    for (const Need &need : needs) {
        // Against the exact design size, so the rounded place is never short.
        const double width = need.twips.width() / Twips::PerPixel;
        const double height = need.twips.height() / Twips::PerPixel;
        if (need.pixels.width() > 0 && width > 0)
            scale = std::max(scale, need.pixels.width() / width);
        if (need.pixels.height() > 0 && height > 0)
            scale = std::max(scale, need.pixels.height() / height);
    }
    return scale;
}

int scaledPixels(double twips, double scale)
{
    return Twips::toPixels(twips * scale);
}

QRect scaledRect(const QRectF &twips, double scale)
{
    return QRect(scaledPixels(twips.left(), scale), scaledPixels(twips.top(), scale),
                 scaledPixels(twips.width(), scale), scaledPixels(twips.height(), scale));
}

QSize scaledSize(double width, double height, double scale)
{
    return QSize(scaledPixels(width, scale), scaledPixels(height, scale));
}

QSize captionNeed(const QFont &font, const QString &caption, const QSize &chrome)
{
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(withoutAccessKeys(caption)), metrics.height()) + chrome;
}

QSize lineNeed(const QFont &font, const QStringList &texts, const QSize &chrome)
{
    const QFontMetrics metrics(font);
    const int width = widest(metrics, texts);
    return QSize(width > 0 ? width + chrome.width() : 0, metrics.height() + chrome.height());
}

int linesShown(const QFont &font, int height, int chromeHeight)
{
    const int spacing = std::max(1, QFontMetrics(font).lineSpacing());
    return std::max(1, (height - chromeHeight) / spacing);
}

QSize linesNeed(const QFont &font, int lines, const QStringList &texts, const QSize &chrome)
{
    const QFontMetrics metrics(font);
    const int width = widest(metrics, texts);
    return QSize(width > 0 ? width + chrome.width() : 0, lines * metrics.lineSpacing() + chrome.height());
}

void resizeWindow(QWidget *window, const QSize &client)
{
    // One not yet shown but already placed (centred) is grown around its
    // centre as well.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved)) {
        window->resize(client);
        return;
    }
    const QRect inner = window->geometry();
    const QRect before = window->frameGeometry();
    const QMargins frame(inner.left() - before.left(), inner.top() - before.top(), before.right() - inner.right(),
                         before.bottom() - inner.bottom());
    QRect outer(QPoint(0, 0), client.grownBy(frame));
    outer.moveCenter(before.center());
    if (const QScreen *screen = window->screen()) {
        // The far edges first, so that a window larger than the area keeps
        // its title bar on screen.
        const QRect area = screen->availableGeometry();
        if (outer.right() > area.right())
            outer.moveRight(area.right());
        if (outer.bottom() > area.bottom())
            outer.moveBottom(area.bottom());
        if (outer.left() < area.left())
            outer.moveLeft(area.left());
        if (outer.top() < area.top())
            outer.moveTop(area.top());
    }
    window->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), client));
}

Layout::Layout(QWidget *window, std::function<void(double)> onScale)
    : QObject(window), m_onScale(std::move(onScale))
{}

void Layout::add(QWidget *control, const QStringList &texts, bool placed)
{
    const QRectF twips = Controls::designPlace(control);
    int lines = 0;
    if (auto *box = qobject_cast<QPlainTextEdit *>(control))
        lines = linesShown(designFont(), Twips::toPixels(twips.height()), plainTextChrome(box).height());
    m_entries.push_back(Entry{control, twips, texts, placed, lines});
    control->installEventFilter(this);
    // The text part of a combo box may be given a font of its own.
    if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(this);
}

Need Layout::needOf(const Entry &entry) const
{
    QWidget *control = entry.control;
    if (auto *box = qobject_cast<QPlainTextEdit *>(control))
        return Need{entry.twips, linesNeed(box->font(), entry.lines, entry.texts, plainTextChrome(box))};
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return Need{entry.twips, lineNeed(edit->font(), entry.texts, lineEditChrome(edit))};
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        const QFont font = combo->lineEdit() ? combo->lineEdit()->font() : combo->font();
        return Need{entry.twips, lineNeed(font, entry.texts, comboChrome(combo))};
    }
    QString caption;
    if (auto *label = qobject_cast<QLabel *>(control))
        caption = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        caption = button->text();
    return Need{entry.twips, captionNeed(control->font(), caption, captionChrome(control))};
}

QList<Need> Layout::needs() const
{
    QList<Need> all;
    for (const Entry &entry : m_entries) {
        if (entry.control)
            all += needOf(entry);
    }
    return all;
}

void Layout::update()
{
    if (m_updating)
        return;
    m_updating = true;
    // A platform theme may hand a control its own font only as the control
    // is polished; measured after that, the scale holds when it is shown.
    if (auto *window = qobject_cast<QWidget *>(parent()))
        window->ensurePolished();
    const double scale = scaleFor(needs());
    for (const Entry &entry : m_entries) {
        if (entry.control && entry.placed)
            entry.control->setGeometry(scaledRect(entry.twips, scale));
    }
    const bool changed = !m_applied || scale != m_scale;
    m_scale = scale;
    m_applied = true;
    if (changed && m_onScale)
        m_onScale(scale);
    m_updating = false;
}

bool Layout::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        update();
    return QObject::eventFilter(watched, event);
}

} // namespace TextLayout
