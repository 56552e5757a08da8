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
        case QEvent::ShortcutOverride:
            lastWasKeyboard = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            lastWasKeyboard = false;
            break;
        case QEvent::Show:
            if (watched->isWidgetType() && watched->property(FocusRingProperty).toBool()) {
                watched->setProperty(FocusRingProperty, QVariant());
                if (lastWasKeyboard)
                    static_cast<QWidget *>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
            }
            break;
        default:
            break;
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
