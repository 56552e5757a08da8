// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Paces what a window tells a screen reader about content that changes in
// bursts (page turns): the first change is told at once; changes that come
// while that report is still being taken in are not told one by one but
// once, as the last of them, when the burst has passed. A key press stops
// the reader's speech, so a report overtaken by another change is told
// afresh even when the content came back to what was told.
//
// A report is `tell(message)`, then `settle()` one pause later (the reader
// is handed back to the focused control); the next `tell` follows a settle
// by a pause at least, since a reader passes over a second report on the
// object it already has.
class ReportPacer : public QObject
{
public:
    using Tell = std::function<void(const QString &message)>;
    using Settle = std::function<void()>;

    ReportPacer(int pauseMs, Tell tell, Settle settle, QObject *parent = nullptr);

    // The content changed; `message` says what it is now.
    void changed(const QString &message);

    // Whether a report is under way (told and not yet settled, or waiting
    // to tell the last change).
    bool busy() const { return m_phase != Phase::Idle; }

private:
    enum class Phase { Idle, Told, Settled };

    void pauseEnded();

    Tell m_tell;
    Settle m_settle;
    QTimer m_pause;
    Phase m_phase = Phase::Idle;
    QString m_latest;
    bool m_changedSinceTold = false;
};
