// SPDX-License-Identifier: MIT
#include "controls.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcutEvent>

namespace Controls {

namespace {

// One filter for all the program's buttons and boxes: which of the two jobs
// it does depends on what it watches.
class DesktopKeys : public QObject
{
public:
    using QObject::QObject;

    static DesktopKeys *instance()
    {
        static QPointer<DesktopKeys> shared;
        if (!shared)
            shared = new DesktopKeys(QCoreApplication::instance());
        return shared;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Shortcut) {
            // Qt animates an access key's press and clicks 100 ms later; keys
            // typed meanwhile would reach this window before the command ran,
            // although they belong to what it opens. The click comes at once.
            auto *button = qobject_cast<QAbstractButton *>(watched);
            const auto *shortcut = static_cast<QShortcutEvent *>(event);
            if (!button || shortcut->isAmbiguous() || !button->isEnabled() || !button->isVisible())
                return false;
            button->click();
            return true;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (auto *button = qobject_cast<QAbstractButton *>(watched)) {
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
                // Held down, Enter presses once, like a click held down.
                if (!key->isAutoRepeat() && button->isEnabled())
                    button->click();
                return true;
            }
            return false;
        }
        // Ctrl+Alt is how some keyboards reach their third level, which is text.
        const Qt::KeyboardModifiers mods = key->modifiers();
        if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !key->text().isEmpty()
            && key->text().at(0).isPrint())
            return true;
        return false;
    }
};

constexpr char DesignPlaceProperty[] = "dialvaneDesignPlace";

} // namespace

QRectF designPlace(const QWidget *control)
{
    return control->property(DesignPlaceProperty).toRectF();
}

void setDesignPlace(QWidget *control, const QRectF &twips)
{
    control->setProperty(DesignPlaceProperty, twips);
}

QLabel *label(QWidget *parent, const char *name, const QString &caption, double left, double top, double width,
              double height)
{
    auto *control = place<QLabel>(parent, name, left, top, width, height);
    control->setText(caption);
    return control;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, double left, double top,
                    double width, double height)
{
    auto *control = place<QPushButton>(parent, name, left, top, width, height);
    control->setText(caption);
    control->setAutoDefault(false);
    control->setDefault(false);
    pressOnEnter(control);
    return control;
}

QPlainTextEdit *multiLine(QWidget *parent, const char *name, double left, double top, double width, double height)
{
    auto *box = place<QPlainTextEdit>(parent, name, left, top, width, height);
    box->setTabChangesFocus(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    typeNothingOnAlt(box);
    return box;
}

void pressOnEnter(QAbstractButton *button)
{
    button->installEventFilter(DesktopKeys::instance());
}

void typeNothingOnAlt(QWidget *box)
{
    box->installEventFilter(DesktopKeys::instance());
}

void setTabOrder(const QList<QWidget *> &order)
{
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

} // namespace Controls
