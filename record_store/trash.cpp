// SPDX-License-Identifier: MIT
#include "trash.h"

#include "operation.h"
#include "posix_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PhoneData::detail {

namespace {

// The folder and those above it that are missing, private to the user as
// the desktop makes them.
bool makeFolders(const QString &path)
{
    // Up to the nearest folder that exists, then made downwards from there.
    QStringList missing;
    for (QString folder = path;;) {
        struct stat info = {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            break;
        }
        const int error = errno;
        const QString parent = QFileInfo(folder).absolutePath();
        if (error != ENOENT || parent == folder)
            return false;
        missing.prepend(folder);
        folder = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Qt 6.4 moves a file it finds no trash for into a "files" folder of the
// working folder and calls that a success. So the home trash is made first
// ($XDG_DATA_HOME/Trash, as a desktop makes it); where it cannot be, the
// trash is not asked.
bool homeTrashReady()
{
    const QString data = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (!QDir::isAbsolutePath(data) || !makeFolders(data))
        return false;
    const QByteArray trash = QFile::encodeName(data + QStringLiteral("/Trash"));
    if (::mkdir(trash.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info = {};
    return ::stat(trash.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The information file the trash keeps beside a file it holds.
QByteArray trashInfoOf(const QString &where)
{
    const QFileInfo moved(where);
    return QFile::encodeName(moved.absolutePath() + QStringLiteral("/../info/") + moved.fileName()
                             + QStringLiteral(".trashinfo"));
}

// Qt 6.4 writes the original path into the information file as it is,
// where the trash's readers decode it as a URL: a "%" in a folder name would
// keep the file from going back. A path that was written unescaped is a
// tail of the original one (an escaped one cannot be, where it differs).
void escapeTrashInfo(const QString &where, const QString &original)
{
    QFile info(QFile::decodeName(trashInfoOf(where)));
    if (!info.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = info.readAll().split('\n');
    info.close();
    bool changed = false;
    for (QByteArray &line : lines) {
        if (!line.startsWith("Path="))
            continue;
        const QString written = QString::fromUtf8(line.mid(5));
        const QByteArray escaped = QUrl::toPercentEncoding(written, "/");
        if (!written.isEmpty() && original.endsWith(written) && escaped != line.mid(5)) {
            line = "Path=" + escaped;
            changed = true;
        }
    }
    if (!changed)
        return;
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (info.open(QIODevice::WriteOnly | QIODevice::Truncate))
        info.write(lines.join('\n') + '\n');
}

// The desktop's trash: a rename into it, and its .trashinfo beside.
bool sysMoveToTrash(const QString &path, QString &where)
{
    std::size_t none = 0;
    return !callRefused(Call::Rename, none) && QFile::moveToTrash(path, &where);
}

} // namespace

Status moveToTrash(const QString &path, const struct stat &entry, bool &trashed)
{
    trashed = false;
    QString where;
    if (!homeTrashReady() || !sysMoveToTrash(path, where))
        return Status::success();
    const QByteArray moved = QFile::encodeName(where);
    struct stat there = {};
    const bool ours = sysLstat(moved, there) == 0 && sameFile(there, entry);
    if (ours && QDir::isAbsolutePath(where)) {
        escapeTrashInfo(where, QFileInfo(path).absoluteFilePath());
        syncDirectoryOf(where);
        syncDirectoryOf(path);
        trashed = true;
        return Status::success();
    }
    // Not into a trash after all (beside the file, as above): deleted as
    // though the trash had refused it.
    ::unlink(trashInfoOf(where).constData());
    if (ours) {
        if (sysUnlink(moved) != 0)
            return systemError(QStringLiteral("Cannot delete"), path, errno);
        syncDirectoryOf(path);
        trashed = true;
        return Status::success();
    }
    // Another program's file had taken the name just before the move:
    // it goes back, unless the name has been taken again.
    ::renameat2(AT_FDCWD, moved.constData(), AT_FDCWD, QFile::encodeName(path).constData(), RENAME_NOREPLACE);
    return replacedMeanwhile(path);
}

} // namespace PhoneData::detail
