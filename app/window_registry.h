// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// The program's windows, one instance of each at most.
enum class WindowKey { Main, Records, About, Complain };

// Each window of the program is a single instance: created and loaded at its
// first showing, destroyed with its contents when it is unloaded, and loaded
// afresh from its design at the next showing. All are modeless with no owner.
class WindowRegistry : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<QWidget *()>;

    explicit WindowRegistry(QObject *parent = nullptr);
    ~WindowRegistry() override;

    // role: what assistive technology is told the window is, where Qt's own
    // guess (a plain "filler" for a bare QWidget) is wrong; NoRole keeps Qt's.
    void define(WindowKey key, const Factory &factory, QAccessible::Role role = QAccessible::NoRole);

    // Loads the window if it is not loaded, centres and shows it; an open
    // window is only brought to the front.
    QWidget *show(WindowKey key);
    // Closes and discards the window; nothing of it is kept.
    void unload(WindowKey key);
    // Unload, then show: the window always ends up freshly loaded.
    QWidget *reload(WindowKey key);
    // The same, the fresh window made by factory in place of the defined one.
    QWidget *reload(WindowKey key, const Factory &factory);

    // The loaded window of that key, or null.
    QWidget *window(WindowKey key) const;

    // Destroys every window at once, without close handling.
    void destroyAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *showNew(WindowKey key, const Factory &factory, QAccessible::Role role);

    struct Definition
    {
        Factory factory;
        QAccessible::Role role = QAccessible::NoRole;
    };

    QHash<WindowKey, Definition> m_definitions;
    QHash<WindowKey, QPointer<QWidget>> m_loaded;
};
