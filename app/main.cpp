// SPDX-License-Identifier: MIT
#include "dialvane_app.h"
#include "text_box_style.h"
#include "utf8_locale.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The program takes no arguments, and the toolkit's own options
    // (-reverse, -qwindowtitle, -style ...) must not change it either: the
    // toolkit sees the program's name alone.
    int toolkitArgc = argc > 0 ? 1 : 0;
    char *toolkitArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    Utf8Locale::chooseBeforeQt();
    QApplication application(toolkitArgc, toolkitArgv);
    DialvaneApp::applyDesignFont();
    QApplication::setStyle(new TextBoxStyle);
    DialvaneApp dialvane;
    dialvane.start();
    const int status = QApplication::exec();
    // Every window goes at the same moment, without close handling.
    dialvane.windows().destroyAll();
    return status;
}
