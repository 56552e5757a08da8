#include "dialvane_app.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The forms were laid out for a compact 8-point sans-serif; Arial's metrics
    // (Liberation Sans on Debian) keep every caption inside its label.
    QFont designFont(QStringLiteral("Arial"));
    designFont.setPointSize(8);
    QApplication::setFont(designFont);
    DialvaneApp dialvane;
    dialvane.start();
    const int status = QApplication::exec();
    // Every window goes at the same moment, without close handling.
    dialvane.windows().destroyAll();
    return status;
}
