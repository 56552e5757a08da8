// SPDX-License-Identifier: MIT
#include "dialvane_app.h"

#include "credits_file.h"
#include "frm_about.h"
#include "frm_complain.h"
#include "frm_main.h"
#include "frm_records.h"
#include "text_layout.h"

#include <QApplication>

DialvaneApp::DialvaneApp(LocaleTime::Clock clock, QObject *parent) : QObject(parent), m_clock(std::move(clock))
{
    defineWindows();
}

void DialvaneApp::applyDesignFont()
{
    QApplication::setFont(TextLayout::designFont());
}

QWidget *DialvaneApp::start()
{
    return m_windows.show(WindowKey::Main);
}

void DialvaneApp::exitNow()
{
    // Leaving the event loop means no queued event or timer tick is handled;
    // the windows are then destroyed without their close handling.
    QCoreApplication::exit(0);
}

void DialvaneApp::defineWindows()
{
    m_windows.define(WindowKey::Main, [this]() -> QWidget * {
        auto *window = new frmMain(m_clock, [] { WriteCreditsFile(); });
        connect(window, &frmMain::viewRecordsRequested, this, [this] { m_windows.reload(WindowKey::Records); });
        connect(window, &frmMain::aboutRequested, this, [this] { m_windows.show(WindowKey::About); });
        connect(window, &frmMain::complainRequested, this, [this] { m_windows.show(WindowKey::Complain); });
        connect(window, &frmMain::exitRequested, this, &DialvaneApp::exitNow);
        return window;
    });
    // The browser's own wiring is in newRecordsWindow; the About and complaint
    // windows have none.
    m_windows.define(
        WindowKey::Records, [this] { return newRecordsWindow(frmRecords::LoadFailure::OwnWords); },
        QAccessible::Window);
    // Named first: clang-format 14 and 19 break a lambda among arguments differently.
    const auto newAbout = [] { return new frmAbout; };
    const auto newComplain = [] { return new frmComplain; };
    m_windows.define(WindowKey::About, newAbout, QAccessible::Dialog);
    m_windows.define(WindowKey::Complain, newComplain, QAccessible::Window);
}

QWidget *DialvaneApp::newRecordsWindow(frmRecords::LoadFailure loadFailure)
{
    // Its load runs before it is on screen: a box the load shows stands over
    // the main window, from which the browser was asked for.
    auto *window = new frmRecords(loadFailure, m_windows.window(WindowKey::Main));
    connect(window, &frmRecords::reloadRequested, this, [this](frmRecords::LoadFailure next) {
        m_windows.reload(WindowKey::Records, [this, next] { return newRecordsWindow(next); });
    });
    return window;
}
