// SPDX-License-Identifier: MIT
#include "accessibility.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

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

namespace {

void reportFocus(QWidget *widget)
{
    QAccessibleEvent focus(widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// A screen reader takes the last of several focus reports that reach it
// together; the focused control's report waits this long after the window's,
// so the window's caption has been taken and begun to be spoken.
constexpr int PageTurnPauseMs = 400;

// One per window: a page turned again before the focused control was
// reported restarts the pause, and only the last page is told.
class PageTurnReport : public QObject
{
public:
    static constexpr char Name[] = "dialvanePageTurnReport";

    explicit PageTurnReport(QWidget *window) : QObject(window)
    {
        setObjectName(QLatin1String(Name));
        m_pause.setSingleShot(true);
        m_pause.setInterval(PageTurnPauseMs);
        connect(&m_pause, &QTimer::timeout, this, [this] {
            // A menu opened meanwhile is where the reader is now.
            if (m_focused && m_focused->hasFocus() && !QApplication::activePopupWidget() && QAccessible::isActive())
                reportFocus(m_focused);
            // A name that told a passing event goes once it has been spoken.
            auto *window = static_cast<QWidget *>(parent());
            if (!m_passingName.isEmpty() && window->accessibleName() == m_passingName)
                quietly([window] { window->setAccessibleName(QString()); });
            m_passingName.clear();
        });
    }

    // The window's report is still the reader's last one: a second would
    // be passed over, so the control's comes first, at once.
    bool pending() const { return m_pause.isActive(); }

    // `passingName`, when given, is the window's name only until the
    // focused control has been reported.
    void start(QWidget *focused, const QString &passingName = QString())
    {
        m_focused = focused;
        m_passingName = passingName;
        m_pause.start();
    }

private:
    QTimer m_pause;
    QPointer<QWidget> m_focused;
    QString m_passingName;
};

// Tells `message` as the window's name in its focus report, then the
// focused control's report; see announcePageTurn.
void reportUnderName(QWidget *window, QWidget *focused, const QString &message, bool passing)
{
    // Qt 6.4 reports a name change with the object in place of the name,
    // which Orca cannot speak, so the name changes quietly.
    quietly([window, &message] { window->setAccessibleName(message); });
    // Found by its name: the class has no meta-object of its own to cast by.
    auto *report = static_cast<PageTurnReport *>(
        window->findChild<QObject *>(QLatin1String(PageTurnReport::Name), Qt::FindDirectChildrenOnly));
    if (!report)
        report = new PageTurnReport(window);
    else if (report->pending())
        reportFocus(focused);
    reportFocus(window);
    report->start(focused, passing ? message : QString());
}
#endif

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
    if (!QAccessible::isActive() || !focused->hasFocus())
        return;
    const QString caption = window->windowTitle();
    const QString message = summary.isEmpty() ? caption : caption + QStringLiteral(", ") + summary;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    announce(window, message);
#else
    // Before announcements, a window's focus report is what a reader speaks
    // at once, by the window's name: the name says the page. The window
    // keeps it until the next page, which is still true of what it shows.
    reportUnderName(window, focused, message, false);
#endif
}

void announceInWindow(QWidget *window, const QString &message)
{
    if (!QAccessible::isActive() || !window->isActiveWindow())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    announce(window, message);
#else
    QWidget *focused = window->focusWidget();
    if (!focused || !focused->hasFocus())
        return;
    reportUnderName(window, focused, window->windowTitle() + QStringLiteral(", ") + message, true);
#endif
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
