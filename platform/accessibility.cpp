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
    QAccessible::setActive(false);
    fill();
    QAccessible::setActive(true);
    QPointer<QLineEdit> guarded(box);
    QTimer::singleShot(0, box, [guarded, before] {
        if (!guarded || !QAccessible::isActive())
            return;
        QAccessibleTextUpdateEvent changed(guarded, 0, before, guarded->text());
        QAccessible::updateAccessibility(&changed);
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

} // namespace

void fillPageQuietly(const std::function<void()> &fill)
{
    if (!QAccessible::isActive()) {
        fill();
        return;
    }
    QAccessible::setActive(false);
    fill();
    QAccessible::setActive(true);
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

void announcePageTurn(QWidget *window, const QString &summary)
{
    if (!QAccessible::isActive())
        return;
    const QString caption = window->windowTitle();
    const QString message = summary.isEmpty() ? caption : caption + QStringLiteral(", ") + summary;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    announce(window, message);
#else
    // Without announcements, the one change a reader speaks of something that
    // does not hold the focus is the name of the active window. The window
    // keeps the name until the next page: the reader names the window by it
    // when the user comes back, which is still true of what it shows.
    window->setAccessibleName(message);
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
}

} // namespace Accessibility
