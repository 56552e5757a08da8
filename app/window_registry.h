#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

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

    void define(const QString &name, Factory factory);

    // Loads the window if it is not loaded, centres and shows it; an open
    // window is only brought to the front.
    QWidget *show(const QString &name);
    // Closes and discards the window; nothing of it is kept.
    void unload(const QString &name);
    // Unload, then show: the window always ends up freshly loaded.
    QWidget *reload(const QString &name);

    // The loaded window of that name, or null.
    QWidget *window(const QString &name) const;

    // Destroys every window at once, without close handling.
    void destroyAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_loaded;
};
