// SPDX-License-Identifier: MIT
#include "accessibility.h"

#include "report_pacer.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace Accessibility {

namespace {

constexpr char RoleProperty[] = "dialvaneAccessibleRole";

QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), static_cast<QAccessible::Role>(role.toInt()));
}

// Remembers whether the user's last press came from the keyboard or the mouse.
class InputTracker : public QObject
{
public:
    bool lastWasKeyboard = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: lastWasKeyboard = true; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: lastWasKeyboard = false; break;
        case QEvent::Show:
            if (watched->isWidgetType() && watched->property(FocusRingProperty).toBool()) {
                watched->setProperty(FocusRingProperty, QVariant());
                if (lastWasKeyboard)
                    static_cast<QWidget *>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
            }
            break;
        default: break;
        }
        return false;
    }

public:
    static constexpr char FocusRingProperty[] = "dialvaneFocusRingOnKeyboardOpen";
};

InputTracker *inputTracker()
{
    static InputTracker *tracker = [] {
        auto *created = new InputTracker;
        created->setParent(qApp);
        qApp->installEventFilter(created);
        return created;
    }();
    return tracker;
}

} // namespace

void trackInput()
{
    inputTracker();
}

void showFocusOnKeyboardOpen(QWidget *window)
{
    inputTracker();
    window->setProperty(InputTracker::FocusRingProperty, true);
}

namespace {

// Runs `work` with every report it causes dropped. QAccessible::setActive
// only tells observers and leaves the bridge on; an update handler takes
// each report instead of the bridge while it is installed.
void quietly(const std::function<void()> &work)
{
    if (!QAccessible::isActive()) {
        work();
        return;
    }
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent *) {});
    work();
    QAccessible::installUpdateHandler(previous);
}

} // namespace

void fillAfterFocusReport(QLineEdit *box, const std::function<void()> &fill)
{
    if (!QAccessible::isActive()) {
        fill();
        return;
    }
    // The fill's own text and caret reports would reach the reader ahead of
    // the focus, which Qt reports after this focus-in; they are held back
    // and the new text is told once the focus has been reported.
    const QString before = box->text();
    quietly(fill);
    QPointer<QLineEdit> guarded(box);
    QTimer::singleShot(0, box, [guarded, before] {
        if (!guarded || !QAccessible::isActive())
            return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QAccessibleTextUpdateEvent changed(guarded, 0, before, guarded->text());
        QAccessible::updateAccessibility(&changed);
#else
        // Orca 43 reads the box's text along with the focus, the new text
        // already; told as a change too, it would say the text twice.
        Q_UNUSED(before);
#endif
        QAccessibleTextCursorEvent caret(guarded, guarded->cursorPosition());
        QAccessible::updateAccessibility(&caret);
        if (guarded->hasSelectedText()) {
            QAccessibleTextSelectionEvent selected(guarded, guarded->selectionStart(), guarded->selectionEnd());
            QAccessible::updateAccessibility(&selected);
        }
    });
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
namespace {

// A notice in a status bar of the window's own, neither painted nor taking
// the focus: Orca 43 speaks a notification in a status bar, without a role
// word, as it appears, where it passes over a focus report behind a closing
// menu; Qt 6.4 reports the notice's showing, never a message of its own.
class StatusNotice : public QWidget
{
public:
    static constexpr char Name[] = "dialvaneStatusNotice";

    explicit StatusNotice(QWidget *window) : QWidget(window), m_notice(new QWidget(this))
    {
        setObjectName(QLatin1String(Name));
        for (QWidget *part : {static_cast<QWidget *>(this), m_notice}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            part->setFocusPolicy(Qt::NoFocus);
            part->setGeometry(0, 0, 1, 1);
        }
        setRole(this, QAccessible::StatusBar);
        setRole(m_notice, QAccessible::Notification);
        m_notice->hide();
    }

    static StatusNotice *of(QWidget *window)
    {
        auto *notice = window->findChild<QWidget *>(QLatin1String(Name), Qt::FindDirectChildrenOnly);
        return notice ? static_cast<StatusNotice *>(notice) : new StatusNotice(window);
    }

    void tell(const QString &message)
    {
        // Hidden again first, so that each message is a new appearance.
        quietly([this, &message] {
            m_notice->hide();
            m_notice->setAccessibleName(message);
        });
        show();
        lower();
        m_notice->show();
    }

private:
    QWidget *m_notice;
};

} // namespace
#endif

namespace {

void reportFocus(QWidget *widget)
{
    QAccessibleEvent focus(widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

// A screen reader takes a while to take in a report and begin to speak it;
// reports closer than this are passed over, all but one.
constexpr int ReportPauseMs = 400;

// One per window: what the window tells of its changing content (its pages,
// a message such as "Form cleared"), paced so that a burst of changes is
// told once, as the content now shown.
class WindowReports : public QObject
{
public:
    static constexpr char Name[] = "dialvaneWindowReports";

    explicit WindowReports(QWidget *window)
        : QObject(window), m_window(window), m_pacer(ReportPauseMs, tellOf(this), settleOf(this), this)
    {
        setObjectName(QLatin1String(Name));
    }

    static WindowReports *of(QWidget *window)
    {
        // Found by its name: the class has no meta-object of its own to cast by.
        auto *reports = static_cast<WindowReports *>(
            window->findChild<QObject *>(QLatin1String(Name), Qt::FindDirectChildrenOnly));
        return reports ? reports : new WindowReports(window);
    }

    // `passing`: the message names the window only until it has been told.
    void changed(QWidget *focused, const QString &message, bool passing)
    {
        m_focused = focused;
        m_latestPassing = passing;
        m_pacer.changed(message);
    }

private:
    // Named, not written among the pacer's arguments: clang-format 14 and 19
    // break a lambda there differently.
    static ReportPacer::Tell tellOf(WindowReports *reports)
    {
        return [reports](const QString &message) { reports->tell(message); };
    }
    static ReportPacer::Settle settleOf(WindowReports *reports)
    {
        return [reports] { reports->settle(); };
    }

    void tell(const QString &message)
    {
        if (!QAccessible::isActive())
            return;
        m_toldPassing = m_latestPassing;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        announce(m_window, message);
#else
        // Before announcements, a window's focus report is what a reader
        // speaks at once, by the window's name: the name says the page. Qt
        // 6.4 reports a name change with the object in place of the name,
        // which Orca cannot speak, so the name changes quietly.
        quietly([this, &message] { m_window->setAccessibleName(message); });
        reportFocus(m_window);
#endif
    }

    void settle()
    {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
        // The reader goes back to the focused control, unless a menu opened
        // meanwhile is where it is now.
        if (m_focused && m_focused->hasFocus() && !QApplication::activePopupWidget() && QAccessible::isActive())
            reportFocus(m_focused);
        // A name that told a passing event goes once it has been spoken.
        if (m_toldPassing && !m_window->accessibleName().isEmpty())
            quietly([this] { m_window->setAccessibleName(QString()); });
#endif
    }

    QWidget *m_window;
    QPointer<QWidget> m_focused;
    bool m_latestPassing = false;
    bool m_toldPassing = false;
    ReportPacer m_pacer;
};

} // namespace

void fillPageQuietly(const std::function<void()> &fill)
{
    quietly(fill);
}

void announce(QWidget *source, const QString &message)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (!QAccessible::isActive() || message.isEmpty())
        return;
    QAccessibleAnnouncementEvent said(source, message);
    said.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&said);
#else
    Q_UNUSED(source);
    Q_UNUSED(message);
#endif
}

void announcePageTurn(QWidget *window, QWidget *focused, const QString &summary)
{
    const QString caption = window->windowTitle();
    const QString message = summary.isEmpty() ? caption : caption + QStringLiteral(", ") + summary;
    // The window keeps the page as its name until the next page, which is
    // still true of what it shows, for the reader to say when it comes back
    // to the window; at once, though the report may wait for a burst to pass.
    quietly([window, &message] { window->setAccessibleName(message); });
    if (QAccessible::isActive() && focused->hasFocus())
        WindowReports::of(window)->changed(focused, message, false);
}

void announceInWindow(QWidget *window, const QString &message)
{
    if (!QAccessible::isActive() || !window->isActiveWindow())
        return;
    QWidget *focused = window->focusWidget();
    if (!focused || !focused->hasFocus())
        return;
    WindowReports::of(window)->changed(focused, window->windowTitle() + QStringLiteral(", ") + message, true);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
namespace {

// The name a reader gives a control, without the colon its label ends in.
QString spokenName(QWidget *control)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

// Waits, a while at most, for the focus to land in another window than the
// one closing, and tells where it went.
class FocusAfterClosing : public QObject
{
public:
    static constexpr int WaitMs = 3000;

    explicit FocusAfterClosing(QWidget *closing) : QObject(qApp), m_closing(closing)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { landed(now); });
        QTimer::singleShot(WaitMs, this, [this] { deleteLater(); });
        // The focus may already be back where it goes, the window manager
        // having activated the other window first.
        QTimer::singleShot(0, this, [this] { landed(QApplication::focusWidget()); });
    }

private:
    void landed(QWidget *now)
    {
        if (m_told || !now || now->window() == m_closing || !now->window()->isActiveWindow())
            return;
        m_told = true;
        QWidget *window = now->window();
        const QString name = spokenName(now);
        announceInWindow(window, name.isEmpty() ? window->windowTitle() : name);
        deleteLater();
    }

    QPointer<QWidget> m_closing;
    bool m_told = false;
};

} // namespace
#endif

namespace {

void tellSettled(QWidget *window, const QString &message)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    announceInWindow(window, message);
#else
    if (window->isActiveWindow())
        StatusNotice::of(window)->tell(message);
#endif
}

} // namespace

void announceInWindowWhenSettled(QWidget *window, const QString &message)
{
    if (!QAccessible::isActive())
        return;
    // A menu closes over several events, and the menu bar may hold the focus
    // a moment before the form takes it back. The message follows the
    // toolkit's own report of the control regaining the focus by a pause: a
    // reader skips a focus report that a later one overtakes in its queue.
    constexpr int StepMs = 20;
    constexpr int Steps = 100;
    auto *waiting = new QTimer(window);
    waiting->setInterval(StepMs);
    auto left = std::make_shared<int>(Steps);
    auto settledSteps = std::make_shared<int>(0);
    QObject::connect(waiting, &QTimer::timeout, window, [window, waiting, message, left, settledSteps] {
        QWidget *focused = window->focusWidget();
        const bool settled = window->isActiveWindow() && focused && focused->hasFocus()
                             && !qobject_cast<QMenuBar *>(focused) && !QApplication::activePopupWidget();
        *settledSteps = settled ? *settledSteps + 1 : 0;
        const bool due = *settledSteps * StepMs >= ReportPauseMs;
        if (due)
            tellSettled(window, message);
        if (due || --*left <= 0)
            waiting->deleteLater();
        else
            waiting->start();
    });
    waiting->setSingleShot(true);
    waiting->start();
}

void tellFocusAfterClosing(QWidget *closing)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Orca 48 says the window taking the focus and its control by itself;
    // an announcement would say them twice.
    Q_UNUSED(closing);
#else
    if (QAccessible::isActive())
        new FocusAfterClosing(closing);
#endif
}

void nameByFirstPage(QWidget *window, const QString &summary)
{
    const QString name = window->windowTitle() + QStringLiteral(", ") + summary;
    if (summary.isEmpty() || window->accessibleName() == name)
        return;
    quietly([window, &name] { window->setAccessibleName(name); });
}

void nameAfterCaption(QWidget *window)
{
    if (!window->accessibleName().isEmpty())
        quietly([window] { window->setAccessibleName(QString()); });
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (QAccessible::isActive()) {
        QAccessibleEvent renamed(window, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
#endif
}

void reportFocusAgain(QWidget *control)
{
    if (QAccessible::isActive() && control->hasFocus())
        reportFocus(control);
}

void setRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(RoleProperty, static_cast<int>(role));
    // An interface made before the role was known keeps the default one: Qt
    // 6.8 makes it as soon as the window's accessible name is set. It is made
    // anew, before the window is shown to assistive technology.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace Accessibility
