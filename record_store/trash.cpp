// SPDX-License-Identifier: MIT
#include "trash.h"

#include "operation.h"
#include "posix_io.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PhoneData::detail {

namespace {

// A folder descriptor that closes itself.
class Folder
{
public:
    Folder() = default;
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder() { reset(); }
    Folder(Folder &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Folder &operator=(Folder &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A trash the file can go to: its files and info folders, opened.
struct Trash
{
    Folder files;
    Folder info;
};

// The folder and the name of a path, as bytes.
void splitPath(const QByteArray &path, QByteArray &folder, QByteArray &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    folder = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : path.left(slash));
    name = path.mid(slash + 1);
}

QByteArray realFolder(const QByteArray &folder)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.constData(), resolved))
        return {};
    return QByteArray(resolved);
}

bool privateFolder(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

// The data home: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; empty when neither gives an absolute path.
QByteArray dataHome()
{
    QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (xdg.startsWith('/'))
        return xdg;
    const QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/'))
        return {};
    return home + "/.local/share";
}

// The nearest folder at or above path that exists, looked at through links.
bool nearestExisting(QByteArray path, struct stat &info)
{
    for (;;) {
        if (::stat(path.constData(), &info) == 0)
            return S_ISDIR(info.st_mode);
        if (errno != ENOENT || path == "/" || path.isEmpty())
            return false;
        const qsizetype slash = path.lastIndexOf('/');
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
    }
}

// Makes the missing folders of path downwards from the nearest existing
// one, private to the user, as a desktop makes its data home.
bool makeFolders(const QByteArray &path)
{
    QByteArrayList missing;
    for (QByteArray folder = path;;) {
        struct stat info = {};
        if (::stat(folder.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            break;
        }
        const qsizetype slash = folder.lastIndexOf('/');
        if (errno != ENOENT || slash <= 0)
            return false;
        missing.prepend(folder);
        folder = folder.left(slash);
    }
    for (const QByteArray &folder : std::as_const(missing)) {
        if (sysMkdirAt(AT_FDCWD, folder, 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// A sub-folder of the trash that is a real folder of the user, made when missing.
Folder openPart(int trash, const QByteArray &name)
{
    if (sysMkdirAt(trash, name, 0700) != 0 && errno != EEXIST)
        return {};
    Folder part(sysOpenAt(trash, name, FolderFlags | O_NOFOLLOW));
    struct stat info = {};
    if (!part.valid() || ::fstat(part.fd(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    return part;
}

std::optional<Trash> openTrash(const Folder &top)
{
    if (!top.valid())
        return std::nullopt;
    Trash trash;
    trash.files = openPart(top.fd(), "files");
    trash.info = openPart(top.fd(), "info");
    if (!trash.files.valid() || !trash.info.valid())
        return std::nullopt;
    return trash;
}

// The home trash, made when missing. A link there is followed only to a
// folder of the user's that nobody else may write.
std::optional<Trash> homeTrash(const QByteArray &home)
{
    const QByteArray path = home + "/Trash";
    struct stat entry = {};
    if (::lstat(path.constData(), &entry) != 0) {
        if (errno != ENOENT || !makeFolders(home) || (sysMkdirAt(AT_FDCWD, path, 0700) != 0 && errno != EEXIST))
            return std::nullopt;
        if (::lstat(path.constData(), &entry) != 0)
            return std::nullopt;
    }
    int follow = O_NOFOLLOW;
    if (S_ISLNK(entry.st_mode)) {
        struct stat target = {};
        if (::stat(path.constData(), &target) != 0 || !S_ISDIR(target.st_mode) || target.st_uid != ::geteuid()
            || (target.st_mode & 0022) != 0)
            return std::nullopt;
        follow = 0;
    } else if (!S_ISDIR(entry.st_mode)) {
        return std::nullopt;
    }
    return openTrash(Folder(sysOpenAt(AT_FDCWD, path, FolderFlags | follow)));
}

// The top folder of the file system that holds folder: the highest one
// above it on the same device.
QByteArray topFolder(const QByteArray &folder, dev_t device)
{
    QByteArray top = folder;
    while (top != "/") {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        struct stat info = {};
        if (::stat(parent.constData(), &info) != 0 || info.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// The trash at the top of another file system: $top/.Trash/$uid when .Trash
// is a real folder with the sticky bit, else $top/.Trash-$uid, a real folder
// of the user's that only the user may use.
std::optional<Trash> topTrash(const QByteArray &top)
{
    Folder root(sysOpenAt(AT_FDCWD, top, FolderFlags));
    if (!root.valid())
        return std::nullopt;
    const QByteArray uid = QByteArray::number(::geteuid());
    struct stat shared = {};
    if (::fstatat(root.fd(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode)
        && (shared.st_mode & S_ISVTX) != 0) {
        Folder sharedTrash(sysOpenAt(root.fd(), ".Trash", FolderFlags | O_NOFOLLOW));
        if (sharedTrash.valid() && (sysMkdirAt(sharedTrash.fd(), uid, 0700) == 0 || errno == EEXIST)) {
            Folder own(sysOpenAt(sharedTrash.fd(), uid, FolderFlags | O_NOFOLLOW));
            struct stat info = {};
            if (own.valid() && ::fstat(own.fd(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
                return openTrash(own);
        }
    }
    const QByteArray name = ".Trash-" + uid;
    if (sysMkdirAt(root.fd(), name, 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    Folder own(sysOpenAt(root.fd(), name, FolderFlags | O_NOFOLLOW));
    struct stat info = {};
    if (!own.valid() || ::fstat(own.fd(), &info) != 0 || !privateFolder(info) || (info.st_mode & 0700) != 0700)
        return std::nullopt;
    return openTrash(own);
}

// The trash for a file in folder (real path, on device): the home trash on
// the same file system, else the top folder's.
std::optional<Trash> trashFor(const QByteArray &folder, dev_t device)
{
    // Without a home there is no telling which file system it is on.
    const QByteArray home = dataHome();
    struct stat nearest = {};
    if (home.isEmpty() || !nearestExisting(home + "/Trash", nearest))
        return std::nullopt;
    if (nearest.st_dev == device)
        return homeTrash(home);
    return topTrash(topFolder(folder, device));
}

// The n-th name the file may have in the trash: PrevCallers.dat,
// PrevCallers.2.dat, PrevCallers.3.dat, ...
QByteArray candidate(const QByteArray &name, int n)
{
    if (n == 1)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray number = '.' + QByteArray::number(n);
    return dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number;
}

// Writes the information file under a name no other file in the trash has,
// flushed; on failure nothing of it is left.
Status writeInfo(const Trash &trash, const QByteArray &name, const QByteArray &contents, QByteArray &chosen,
                 const QString &path)
{
    for (int n = 1; n < 10000; ++n) {
        chosen = candidate(name, n);
        struct stat there = {};
        if (::fstatat(trash.files.fd(), chosen.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const QByteArray infoName = chosen + ".trashinfo";
        const int fd =
            sysOpenAt(trash.info.fd(), infoName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return systemError(QStringLiteral("Cannot write to the trash for"), path, errno);
        std::size_t done = 0;
        Status status = writeAll(fd, path, 0, contents.constData(), static_cast<std::size_t>(contents.size()), done);
        if (!status)
            status = systemError(QStringLiteral("Cannot write to the trash for"), path, status.error);
        else if (sysFsync(fd) != 0)
            status = systemError(QStringLiteral("Cannot flush the trash for"), path, errno);
        ::close(fd);
        if (!status)
            ::unlinkat(trash.info.fd(), infoName.constData(), 0);
        return status;
    }
    return Status::failure(QStringLiteral("The trash has no free name for %1").arg(nameOf(path)), EEXIST);
}

} // namespace

QByteArray trashInfoPath(const QByteArray &absolutePath)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(absolutePath.size() * 3);
    for (const char c : absolutePath) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
                                || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_'
                                || byte == '~' || byte == '/';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

QByteArray trashInfo(const QByteArray &absolutePath, std::time_t when)
{
    struct tm local = {};
    char date[32] = {};
    if (!::localtime_r(&when, &local) || std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        date[0] = '\0';
    return "[Trash Info]\nPath=" + trashInfoPath(absolutePath) + "\nDeletionDate=" + QByteArray(date) + '\n';
}

Status moveToTrash(const QString &path, const struct stat &entry, bool &trashed)
{
    trashed = false;
    QByteArray folderName;
    QByteArray name;
    splitPath(QFile::encodeName(path), folderName, name);
    const QByteArray real = realFolder(folderName);
    Folder folder(sysOpenAt(AT_FDCWD, folderName, FolderFlags));
    if (real.isEmpty() || !folder.valid())
        return Status::success(); // the folder cannot be named: no trash can say where it came from
    const std::optional<Trash> trash = trashFor(real, entry.st_dev);
    if (!trash)
        return Status::success();

    const QByteArray original = (real == "/" ? real : real + '/') + name;
    QByteArray chosen;
    Status status = writeInfo(*trash, name, trashInfo(original, std::time(nullptr)), chosen, path);
    if (!status)
        return status;
    const QByteArray infoName = chosen + ".trashinfo";
    if (sysRenameNoReplace(folder.fd(), name, trash->files.fd(), chosen) != 0) {
        const int error = errno;
        ::unlinkat(trash->info.fd(), infoName.constData(), 0);
        syncDirectory(trash->info.fd());
        // One device seen through two mounts: that trash cannot take it.
        if (error == EXDEV)
            return Status::success();
        return systemError(QStringLiteral("Cannot move to the trash"), path, error);
    }
    // Another program's file may have taken the name just before the move:
    // it goes back where it was, unless the name has been taken again.
    struct stat moved = {};
    if (::fstatat(trash->files.fd(), chosen.constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0
        && !sameFile(moved, entry)) {
        if (::renameat2(trash->files.fd(), chosen.constData(), folder.fd(), name.constData(), RENAME_NOREPLACE) == 0)
            ::unlinkat(trash->info.fd(), infoName.constData(), 0);
        return replacedMeanwhile(path);
    }
    syncDirectory(trash->files.fd());
    syncDirectory(trash->info.fd());
    syncDirectory(folder.fd());
    trashed = true;
    return Status::success();
}

} // namespace PhoneData::detail
