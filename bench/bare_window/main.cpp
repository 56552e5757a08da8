// The yardstick for the start-up benchmark: the least a Qt Widgets program
// does to put a main window of the entry form's size on the screen.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    // The entry form's client area, 6210 x 5835 twips at 15 twips a pixel;
    // no menu bar.
    window.resize(414, 389);
    window.show();
    return QApplication::exec();
}
