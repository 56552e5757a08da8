// SPDX-License-Identifier: MIT
#include "user_service.h"

#include "as_nobody.h"
#include "files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace TestSupport {

QString systemdManager()
{
    for (const char *path : {"/usr/lib/systemd/systemd", "/lib/systemd/systemd"}) {
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString();
}

QStringList systemdEnvironment(const QString &unitFile, const QString &assignment, QString &why)
{
    QTemporaryDir home;
    const QString units = home.filePath(QStringLiteral("config/systemd/user"));
    QDir().mkpath(units + QStringLiteral("/dialvane-sync.service.d"));
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    if (!writeFileBytes(units + QStringLiteral("/dialvane-sync.service"), fileBytes(unitFile))
        || !writeFileBytes(units + QStringLiteral("/dialvane-sync.service.d/override.conf"),
                           "[Service]\n" + assignment.toUtf8() + '\n')) {
        why = QStringLiteral("cannot write the unit");
        return {};
    }
    // A user manager is never root's: it runs as nobody, in a home of
    // nobody's.
    if (::geteuid() == 0) {
        QDirIterator each(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                          QDirIterator::Subdirectories);
        QStringList paths{home.path()};
        while (each.hasNext())
            paths << each.next();
        for (const QString &path : paths) {
            if (::chown(QFile::encodeName(path).constData(), NobodyId, NobodyId) != 0) {
                why = QStringLiteral("cannot give the home to nobody");
                return {};
            }
        }
    }
    QProcess process;
    process.setChildProcessModifier(becomeNobodyOrExit);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    process.setProcessEnvironment(environment);
    process.start(systemdManager(), {QStringLiteral("--test"), QStringLiteral("--user"),
                                     QStringLiteral("--unit=dialvane-sync.service"), QStringLiteral("--no-pager")});
    if (!process.waitForFinished(60000)) {
        why = QStringLiteral("systemd --test did not end");
        return {};
    }
    QStringList found;
    bool inUnit = false;
    static const QRegularExpression unitStart(QStringLiteral("^\\s*(?:->|\u2192) Unit (\\S+):$"));
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Each unit's dump begins "-> Unit NAME:" (systemd 252) or
        // "\u2192 Unit NAME:" (257).
        const QRegularExpressionMatch unit = unitStart.match(line);
        if (unit.hasMatch())
            inUnit = unit.captured(1) == QLatin1String("dialvane-sync.service");
        else if (inUnit && line.trimmed().startsWith(QStringLiteral("Environment: ")))
            found << line.trimmed().mid(13);
    }
    if (found.isEmpty())
        why = QString::fromUtf8(process.readAllStandardError());
    return found;
}

} // namespace TestSupport
