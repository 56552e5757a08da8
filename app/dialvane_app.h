// SPDX-License-Identifier: MIT
#pragma once

#include "frm_records.h"
#include "locale_time.h"
#include "window_registry.h"

#include <QObject>

// Wires the program's windows together: they never know each other, only
// ask for another window through their signals.
class DialvaneApp : public QObject
{
    Q_OBJECT

public:
    explicit DialvaneApp(LocaleTime::Clock clock = LocaleTime::systemNow, QObject *parent = nullptr);

    // The forms were laid out for a compact sans-serif: Arial at 7.5 points
    // (Liberation Sans on Debian) keeps every caption inside its label.
    static void applyDesignFont();

    // Loads and shows the start-up window.
    QWidget *start();
    WindowRegistry &windows() { return m_windows; }

    // Ends the program at once: no further handler of any window runs.
    void exitNow();

private:
    void defineWindows();
    QWidget *newRecordsWindow(frmRecords::LoadFailure loadFailure);

    LocaleTime::Clock m_clock;
    WindowRegistry m_windows;
};
