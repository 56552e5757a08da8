#include "controls.h"

namespace Controls {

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
    return control;
}

QPlainTextEdit *multiLine(QWidget *parent, const char *name, double left, double top, double width, double height)
{
    auto *box = place<QPlainTextEdit>(parent, name, left, top, width, height);
    box->setTabChangesFocus(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

void setTabOrder(const QList<QWidget *> &order)
{
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

} // namespace Controls
