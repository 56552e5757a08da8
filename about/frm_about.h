// SPDX-License-Identifier: MIT
#pragma once

#include "credits_frame.h"

#include <QRegion>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

class PictureBox;
class QPushButton;
class QTimer;

// The About window: the credits rise over a blue gradient, each line centred
// and coloured by its height, and the window closes once the last has gone.
class frmAbout : public QWidget
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget *parent = nullptr);

    const QStringList &CreditLines() const { return m_creditLines; }
    std::int16_t CreditLineCount() const { return static_cast<std::int16_t>(m_creditLines.size()); }
    std::int32_t ScrollOffset() const { return m_scrollOffset; }

    // One tick of ReDrawTimer: compose the frame off-screen, put it on
    // screen, move the credits up a pixel; or close once they are over.
    void tick();
    // The tick's drawing: the frame at the present scroll offset is composed
    // off-screen and put on screen. False, with nothing drawn on screen, once
    // the last line has gone.
    bool composeFrame();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void ReadCreditsFile();

    QPushButton *cmdClose = nullptr;
    QTimer *ReDrawTimer = nullptr;
    PictureBox *picOut = nullptr;
    PictureBox *picBuffer = nullptr;
    PictureBox *picBackBuffer = nullptr;

    QStringList m_creditLines;
    // Each line measured once at load, ready to draw.
    std::vector<CreditsFrame::PreparedLine> m_preparedLines;
    std::int32_t m_scrollOffset = 0;

    // What the last frame left behind: between two frames only the rows that
    // either one's text marks differ, so only those are copied and repainted,
    // as long as the three images are just as that frame left them.
    struct LastFrame
    {
        bool valid = false;
        qint64 buffer = 0;
        qint64 out = 0;
        qint64 back = 0;
        // Rows of picBuffer that its text marks.
        QRegion text;
    };
    LastFrame m_lastFrame;
};
