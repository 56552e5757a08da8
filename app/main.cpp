#include "dialvane_app.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    DialvaneApp::applyDesignFont();
    DialvaneApp dialvane;
    dialvane.start();
    const int status = QApplication::exec();
    // Every window goes at the same moment, without close handling.
    dialvane.windows().destroyAll();
    return status;
}
