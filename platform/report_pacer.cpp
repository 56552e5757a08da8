// SPDX-License-Identifier: MIT
#include "report_pacer.h"

#include <utility>

ReportPacer::ReportPacer(int pauseMs, Tell tell, Settle settle, QObject *parent)
    : QObject(parent), m_tell(std::move(tell)), m_settle(std::move(settle))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(pauseMs);
    connect(&m_pause, &QTimer::timeout, this, &ReportPacer::pauseEnded);
}

void ReportPacer::changed(const QString &message)
{
    m_latest = message;
    if (m_phase != Phase::Idle) {
        // Told when the report under way has been taken in.
        m_changedSinceTold = true;
        return;
    }
    m_changedSinceTold = false;
    m_phase = Phase::Told;
    m_tell(message);
    m_pause.start();
}

void ReportPacer::pauseEnded()
{
    if (m_phase == Phase::Told) {
        m_settle();
        if (!m_changedSinceTold) {
            m_phase = Phase::Idle;
            return;
        }
        m_phase = Phase::Settled;
        m_pause.start();
        return;
    }
    // Settled, with a change since the last report: the last change is told.
    m_changedSinceTold = false;
    m_phase = Phase::Told;
    m_tell(m_latest);
    m_pause.start();
}
