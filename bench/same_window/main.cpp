// SPDX-License-Identifier: MIT
// The floor for the start-up benchmark: Dialvane's call entry window as a
// plain Qt Widgets program writes it. The same controls at the same places,
// the same menu bar with its commands, the same application font, the same
// window icon, the program's own style (its borders are part of how the
// window looks), centred on the screen like the program's; no store, no
// timers, no handlers. Whatever Dialvane costs above this is its own.
//
// The icon is read with the built-in PNG reader (format given, no
// autodetection): the least a window with this icon has to do. With
// --icon-by-path it is loaded as QIcon(path) instead, and with --no-icon it
// is left out, to show what each way costs.

#include "text_box_style.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace {

// The design's places are in twips, 15 to a pixel.
int px(double twips)
{
    return static_cast<int>(std::nearbyint(twips / 15));
}

template <typename Control>
Control *place(QWidget *parent, double left, double top, double width, double height)
{
    auto *control = new Control(parent);
    control->setGeometry(px(left), px(top), px(width), px(height));
    return control;
}

void label(QWidget *parent, const char *caption, double left, double top, double width)
{
    place<QLabel>(parent, left, top, width, 255)->setText(QString::fromLatin1(caption));
}

QLineEdit *singleLine(QWidget *parent, double left, double top, double width)
{
    return place<QLineEdit>(parent, left, top, width, 285);
}

void multiLine(QWidget *parent, double top)
{
    auto *box = place<QPlainTextEdit>(parent, 1080, top, 4575, 735);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void button(QWidget *parent, const char *caption, double left, double width)
{
    place<QPushButton>(parent, left, 5280, width, 375)->setText(QString::fromLatin1(caption));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();

    QFont designFont(QStringLiteral("Arial"));
    designFont.setPointSizeF(7.5);
    QApplication::setFont(designFont);
    QApplication::setStyle(new TextBoxStyle);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Dialvane Floor"));
    const QString iconPath = QStringLiteral(":/same_window/dialvane-48.png");
    if (arguments.contains(QStringLiteral("--icon-by-path"))) {
        window.setWindowIcon(QIcon(iconPath));
    } else if (!arguments.contains(QStringLiteral("--no-icon"))) {
        // The program's one size, read as PNG as it reads it.
        QImageReader reader(iconPath, "png");
        reader.setAutoDetectImageFormat(false);
        window.setWindowIcon(QIcon(QPixmap::fromImageReader(&reader)));
    }

    auto *c = new QWidget(&window);
    window.setCentralWidget(c);
    label(c, "Company:", 120, 600, 735);
    singleLine(c, 1080, 600, 2775)->setFocus();
    label(c, "Caller:", 120, 960, 615);
    singleLine(c, 1080, 960, 2775);
    label(c, "Time:", 120, 1320, 495);
    singleLine(c, 1080, 1320, 975);
    label(c, "Date:", 120, 1680, 495);
    singleLine(c, 1080, 1680, 975);
    label(c, "Problem:", 120, 2040, 735);
    multiLine(c, 2040);
    label(c, "Response:", 120, 2880, 855);
    multiLine(c, 2880);
    label(c, "Action:", 120, 3720, 615);
    multiLine(c, 3720);
    label(c, "Call taken by:", 0, 4560, 975);

    auto *callTaker = place<QComboBox>(c, 1080, 4560, 2055, 315);
    callTaker->setEditable(true);
    callTaker->addItems({QStringLiteral("Marwenna"), QStringLiteral("Tobias Ferrand"), QStringLiteral("Ilse Varga"),
                         QStringLiteral("Duncan Achterberg"), QStringLiteral("Priya Ramaswamy"),
                         QStringLiteral("Oskar Lindqvist"), QStringLiteral("Fenella Brooke"),
                         QStringLiteral("Kwame Asante"), QStringLiteral("Rosalind Kerr"),
                         QStringLiteral("Matteo Bellandi"), QStringLiteral("Yuki Tanabe")});
    callTaker->setCurrentIndex(-1);
    callTaker->setEditText(QStringLiteral("(Select a name)"));

    button(c, "&Submit", 1080, 1695);
    button(c, "Clear", 2760, 1215);
    button(c, "&View records", 3960, 1695);

    // The clock box, off the right edge and hidden, in its own font.
    auto *clock = place<QLineEdit>(c, 6240, 120, 1455, 375);
    QFont clockFont(QStringLiteral("Tahoma"));
    clockFont.setPointSizeF(9.75);
    clock->setFont(clockFont);
    clock->setVisible(false);

    QMenuBar *bar = window.menuBar();
    bar->setNativeMenuBar(false);
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Exit"));
    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Show time"));
    QMenu *fontSize = edit->addMenu(QStringLiteral("&Font size"));
    for (const char *points : {"8", "10", "12", "14"})
        fontSize->addAction(QString::fromLatin1(points));
    edit->addAction(QStringLiteral("&Make form normal size"));
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("About"));
    help->addAction(QStringLiteral("Complain"));

    const QSize client(px(6210), px(5835));
    window.resize(client + QSize(0, bar->heightForWidth(client.width())));
    if (QScreen *screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.raise();
    window.activateWindow();
    return QApplication::exec();
}
