// SPDX-License-Identifier: MIT
#include "frm_about.h"

#include "accessibility.h"
#include "controls.h"
#include "credits_file.h"
#include "credits_frame.h"
#include "picture_box.h"
#include "twips.h"

#include <QCloseEvent>
#include <QFont>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int TickMilliseconds = 5;

QFont boldArial(double points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

PictureBox *pictureBox(QWidget *parent, const char *name, double left, double top, double points)
{
    auto *box = new PictureBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(Twips::toRect(left, top, 6495, 4215));
    box->setFont(boldArial(points));
    // Only pictures: nothing in them to act on from the keyboard.
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

} // namespace

frmAbout::frmAbout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Dialvane"));
    // A fixed single border: no resizing, no minimise or maximise, a close box.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(Twips::toSize(6720, 5085));
    buildControls();

    // The load: the frame buffer measures in pixels and starts black.
    picBuffer->setScaleMode(PictureBox::ScaleMode::Pixels);
    picBuffer->setForeColor(Qt::white);
    picBuffer->setBackColor(Qt::black);
    picBuffer->hide();
    ReadCreditsFile();
    // The credits are only pixels in the panel; a screen reader reads them
    // from its name, with the window's other text when the window opens.
    picOut->setAccessibleName(m_creditLines.join(QLatin1Char('\n')));
    m_scrollOffset = static_cast<std::int32_t>(std::nearbyint(picBuffer->scaleHeight()));
    DrawGradient(picBackBuffer);
    ReDrawTimer->setInterval(TickMilliseconds);
    ReDrawTimer->start();
}

void frmAbout::buildControls()
{
    cmdClose = Controls::button(this, "cmdClose", QStringLiteral("&Close"), 2753, 4680, 1215, 375);

    ReDrawTimer = new QTimer(this);
    ReDrawTimer->setObjectName(QStringLiteral("ReDrawTimer"));
    // A tick a pixel: keep the ticks as close to the interval as the system allows.
    ReDrawTimer->setTimerType(Qt::PreciseTimer);

    picOut = pictureBox(this, "picOut", 113, 120, 11.25);
    picOut->setBackColor(Qt::black);
    Accessibility::setRole(picOut, QAccessible::StaticText);

    picBuffer = pictureBox(this, "picBuffer", 120, 240, 12);
    picBuffer->setForeColor(Qt::white);
    picBuffer->hide();

    picBackBuffer = pictureBox(this, "picBackBuffer", 120, 360, 12);
    picBackBuffer->setForeColor(Qt::white);
    picBackBuffer->hide();

    // picOut is raised over the hidden boxes it overlaps in the design.
    picOut->raise();
    setTabOrder(cmdClose, picBuffer);
    setTabOrder(picBuffer, picOut);
    setTabOrder(picOut, picBackBuffer);
    cmdClose->setFocus(Qt::OtherFocusReason);

    connect(ReDrawTimer, &QTimer::timeout, this, &frmAbout::tick);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
}

void frmAbout::ReadCreditsFile()
{
    m_creditLines = Credits::readForAboutWindow();
    // A line's width never changes, so it is measured here and not at every tick.
    m_preparedLines.clear();
    m_preparedLines.reserve(static_cast<std::size_t>(m_creditLines.size()));
    const double panelWidth = picBuffer->scaleWidth();
    for (const QString &text : m_creditLines)
        m_preparedLines.push_back(CreditsFrame::prepareLine(text, picBuffer->textWidth(text), panelWidth,
                                                            picBuffer->font(), &picBuffer->image()));
}

bool frmAbout::composeFrame()
{
    const int width = static_cast<int>(picBuffer->scaleWidth());
    const int height = static_cast<int>(picBuffer->scaleHeight());
    const QRect whole(0, 0, width, height);
    // Rows map onto whole image rows only at a whole pixel ratio.
    const qreal ratio = picBuffer->image().devicePixelRatio();
    const bool sinceLastFrame =
        m_lastFrame.valid && ratio == std::floor(ratio) && picBuffer->image().cacheKey() == m_lastFrame.buffer
        && picOut->image().cacheKey() == m_lastFrame.out && picBackBuffer->image().cacheKey() == m_lastFrame.back;
    m_lastFrame.valid = false;

    // Each frame starts from the bare gradient, which the buffer still holds
    // except where the last frame's text lies.
    const QRegion restored = sinceLastFrame ? m_lastFrame.text : QRegion(whole);
    for (const QRect &rows : restored)
        PictureBox::copyImage(*picBuffer, 0, rows.y(), width, rows.height(), *picBackBuffer, 0, rows.y());

    const double fontSize = picBuffer->font().pointSizeF();
    const int count = CreditLineCount();
    // The end depends on the last line alone.
    if (count > 0 && CreditsFrame::creditsOver(CreditsFrame::lineTop(fontSize, count, m_scrollOffset)))
        return false;
    // A line wholly above or below the panel leaves no mark, so it is not
    // drawn; only the lines near the panel are looked at (one more each side
    // than the arithmetic gives, and the exact test decides).
    const double pitch = fontSize + CreditsFrame::LineGap;
    const int first = std::max(1, static_cast<int>(std::floor((-2 * pitch - m_scrollOffset) / pitch)));
    const int last = std::min(count, static_cast<int>(std::ceil((height - m_scrollOffset) / pitch)) + 1);
    QRegion text;
    for (int i = first; i <= last; ++i) {
        const float y = CreditsFrame::lineTop(fontSize, i, m_scrollOffset);
        if (y >= static_cast<float>(height) || y <= -2 * pitch)
            continue;
        const CreditsFrame::PreparedLine &line = m_preparedLines[static_cast<std::size_t>(i - 1)];
        const double x = picBuffer->scaleWidth() / 2 - line.width / 2;
        picBuffer->setForeColor(CreditsFrame::textColour(y));
        // An empty line leaves no mark.
        if (line.drawn.isEmpty())
            continue;
        const int top = static_cast<int>(std::floor(y + line.markTop));
        const int bottom = static_cast<int>(std::ceil(y + line.markBottom));
        text += QRect(0, top, width, bottom - top) & whole;
        picBuffer->drawText(QPointF(x + line.offset, y), *line.layout);
    }

    // One copy and one repaint of the rows that differ from the last frame,
    // so the panel never shows a half-drawn frame.
    const QRegion changed = sinceLastFrame ? restored | text : QRegion(whole);
    for (const QRect &rows : changed)
        PictureBox::copyImage(*picOut, 0, rows.y(), width, rows.height(), *picBuffer, 0, rows.y());
    picOut->refresh(changed);

    m_lastFrame = {true, picBuffer->image().cacheKey(), picOut->image().cacheKey(),
                   picBackBuffer->image().cacheKey(), text};
    return true;
}

void frmAbout::tick()
{
    if (!composeFrame()) {
        ReDrawTimer->stop();
        // The user did not close it, so is told where the focus went.
        Accessibility::tellFocusAfterClosing(this);
        close();
        return;
    }
    --m_scrollOffset;
}

void frmAbout::closeEvent(QCloseEvent *event)
{
    // Nothing more is drawn once the window is closing.
    ReDrawTimer->stop();
    QWidget::closeEvent(event);
}
