#pragma once

#include "locale_time.h"
#include "window_registry.h"

#include <QObject>

// Wires the program's windows together: they never know each other, only
// ask for another window through their signals.
class DialvaneApp : public QObject
{
    Q_OBJECT

public:
    static inline const QString MainWindow = QStringLiteral("frmMain");
    static inline const QString RecordsWindow = QStringLiteral("frmRecords");
    static inline const QString AboutWindow = QStringLiteral("frmAbout");
    static inline const QString ComplainWindow = QStringLiteral("frmComplain");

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

    LocaleTime::Clock m_clock;
    WindowRegistry m_windows;
};
