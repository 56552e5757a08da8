// SPDX-License-Identifier: MIT
#include "dialvane_app.h"
#include "exit_guard.h"
#include "font_config_start.h"
#include "late_alt_filter.h"
#include "platform_choice.h"
#include "text_box_style.h"
#include "utf8_locale.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <optional>

namespace {

QtMessageHandler toolkitMessages = nullptr;

// Qt 6.4 tells stderr that XDG_RUNTIME_DIR is unset (as under su, or a bare
// xvfb-run) and goes on with a folder of its own, as later releases do
// without a word; the user did nothing to be told about.
void withoutRuntimeDirNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (toolkitMessages)
        toolkitMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// The desktops' platforms draw their text with fontconfig's fonts; another
// platform the user names may not.
bool usesFontConfig(const PlatformChoice::Session &session)
{
    if (session.platformOverride.isEmpty())
        return true;
    const QString key = session.platformOverride.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    return key.trimmed() == QLatin1String("xcb") || key.trimmed().startsWith(QLatin1String("wayland"));
}

} // namespace

int main(int argc, char *argv[])
{
    Utf8Locale::chooseBeforeQt();
    const PlatformChoice::Session session = PlatformChoice::currentSession();
    // Begun once the locale and the environment are settled, as fontconfig
    // reads both; the platform is looked for meanwhile.
    std::optional<FontConfigStart> fontConfig;
    if (usesFontConfig(session))
        fontConfig.emplace();
    // Without a window system the toolkit would abort with its own words;
    // the program tells the user itself, and only platforms that can start
    // are handed on, so none is tried in vain with a warning.
    const PlatformChoice::Choice platform = PlatformChoice::choose(session, PlatformChoice::systemProbes());
    if (platform.platforms.isEmpty()) {
        std::fputs(platform.failure.toLocal8Bit().constData(), stderr);
        return 1;
    }
    // The program takes no arguments, and the toolkit's own options
    // (-reverse, -qwindowtitle, -style ...) must not change it either: the
    // toolkit sees the program's name and the chosen platforms alone.
    QByteArray platforms = platform.platforms.join(QLatin1Char(';')).toLocal8Bit();
    char platformOption[] = "-platform";
    int toolkitArgc = 3;
    char *toolkitArgv[] = {argc > 0 ? argv[0] : platformOption, platformOption, platforms.data(), nullptr};
    // Qt's Wayland text input warns of every menu closed on mutter (a leave
    // for a surface it has already let go); nothing is wrong, and the
    // program keeps its own stderr quiet. QT_LOGGING_RULES still turns it on.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.wayland.textinput.warning=false"));
    toolkitMessages = qInstallMessageHandler(withoutRuntimeDirNotice);
    QApplication application(toolkitArgc, toolkitArgv);
    if (fontConfig)
        fontConfig->finish();
    DialvaneApp::applyDesignFont();
    QApplication::setStyle(new TextBoxStyle);
    application.installEventFilter(new LateAltFilter(&application));
    DialvaneApp dialvane;
    dialvane.start();
    const int status = QApplication::exec();
    // Every window goes at the same moment, without close handling.
    dialvane.windows().destroyAll();
    // Qt 6.4's Wayland teardown can wait for ever on its own event thread
    // (seen on sway under load: the windows gone, the process left behind).
    ExitGuard::endWithin(std::chrono::seconds(3), status);
    return status;
}
