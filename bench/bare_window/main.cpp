// SPDX-License-Identifier: MIT
// The yardstick for the start-up benchmark: the least a Qt Widgets program
// does to put a main window of the entry form's size on the screen.
// With --label it also shows one line of text, so that the font set-up every
// window with text pays is part of the yardstick too.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    if (QApplication::arguments().contains(QStringLiteral("--label")))
        window.setCentralWidget(new QLabel(QStringLiteral("Company:")));
    // The entry form's client area, 6210 x 5835 twips at 15 twips a pixel;
    // no menu bar.
    window.resize(414, 389);
    window.show();
    return QApplication::exec();
}
