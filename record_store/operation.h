// SPDX-License-Identifier: MIT
#pragma once

// One operation on the data file as one object: the file is opened once
// (never blocking, only a regular file, a link only of the user's or root's),
// locked for the operation's whole length, read and written through a
// journal of what each write replaced so that one undo puts the file back,
// and closed, which drops the lock, when the object goes.

#include "data_file.h"
#include "data_file_detail.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

struct stat;

namespace PhoneData::detail {

enum class Access { Read, Write };
enum class IfMissing { Fail, Create };

Status replacedMeanwhile(const QString &path);

class Operation
{
public:
    explicit Operation(const QString &path, Flush flush = Flush::Yes);
    ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    Status open(Access access, IfMissing ifMissing);

    // The length once the lock was taken.
    std::int64_t length() const { return m_length; }
    bool writable() const { return m_writeError == 0; }
    // Opened for reading because the file or its file system forbids writing.
    bool writeProtected() const { return m_writeError == EACCES || m_writeError == EPERM || m_writeError == EROFS; }
    Status cannotWrite(const QString &what = QStringLiteral("Cannot write to")) const;

    Status read(std::int64_t offset, QByteArray &bytes, std::size_t &got) const;
    // current, when given, holds the bytes now at offset as far as the file
    // reached when the operation began, so they need not be read again.
    // Each write is flushed to stable storage before it counts as done.
    Status write(std::int64_t offset, const QByteArray &bytes, const QByteArray *current = nullptr);
    // Puts back what the writes replaced and the length the file had; the
    // failure is returned, saying so if the repair failed too.
    Status undo(const Status &failed);
    // Takes the name away from the locked file: into the desktop's trash,
    // or where no trash can take it, deleted.
    Status removeName();
    // A read that lets go between its pieces: unlock() drops the lock and
    // keeps the file open; lockAgain() takes the shared lock again, sets
    // `same` to whether the name still leads to this file, and length() to
    // its length now.
    void unlock();
    Status lockAgain(bool &same);

private:
    enum class Opened { Yes, Again, Failed };
    Opened openOnce(Access access, IfMissing ifMissing, Status &status);
    Opened openDescriptor(Access access, IfMissing ifMissing, bool exists, int follow, Status &status);
    Opened checkAndLock(Access access, Status &status);
    bool nameLeadsHere(struct stat &entry);
    Status unlinkName();

    struct Replaced
    {
        std::int64_t offset = 0;
        QByteArray bytes; // what stood there, up to the original length
        std::size_t gotIn = 0;
    };

    QString m_path;
    QByteArray m_name;
    Flush m_flush;
    int m_fd = -1;
    int m_writeError = 0;
    std::int64_t m_length = 0;
    std::vector<Replaced> m_journal;
};

} // namespace PhoneData::detail
