// SPDX-License-Identifier: MIT
#pragma once

// The system calls the store makes, one wrapper each: a call a signal
// interrupted is taken again (except the lock request, whose interruption
// bounds the wait), whole reads and writes loop until done, and a failure
// becomes a Status that names the file and carries the errno. Every call
// asks callRefused first, which in the program never refuses.

#include "data_file.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace PhoneData::detail {

// The kinds of system call the store makes on the data file and its trash.
enum class Call { Open, Stat, Lstat, Fstat, Lock, Pread, Pwrite, Fsync, Ftruncate, Unlink, Rename, Mkdir };

// Asked before each call. True: the call is not made and fails with errno as
// set. A read or write may instead lower bytes to what gets through. The
// program links a version that always answers false; the tests and the
// fuzzer link the fault seam (fault_seam.h) in its place.
bool callRefused(Call call, std::size_t &bytes);

Status systemError(const QString &what, const QString &path, int error);
QString nameOf(const QString &path);
bool sameFile(const struct stat &a, const struct stat &b);

int sysOpen(const QByteArray &name, int flags, mode_t mode = 0);
int sysOpenAt(int folder, const QByteArray &name, int flags, mode_t mode = 0);
int sysStat(const QByteArray &name, struct stat &info);
int sysLstat(const QByteArray &name, struct stat &info);
int sysFstat(int fd, struct stat &info);
int sysLock(int fd, int command, struct flock &lock);
ssize_t sysPread(int fd, char *data, std::size_t size, std::int64_t offset);
ssize_t sysPwrite(int fd, const char *data, std::size_t size, std::int64_t offset);
int sysFdatasync(int fd);
int sysFsync(int fd);
int sysFtruncate(int fd, std::int64_t length);
int sysUnlink(const QByteArray &name);
int sysUnlinkAt(int folder, const QByteArray &name);
int sysRenameNoReplace(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to);
int sysMkdirAt(int folder, const QByteArray &name, mode_t mode);

// Reads up to bytes.size() bytes at offset into bytes; got counts those read
// before the end of the file, and the rest of bytes is left as it was.
Status readAll(int fd, const QString &path, std::int64_t offset, QByteArray &bytes, std::size_t &got);
// Writes all of the bytes at offset, or fails; done counts the bytes that got
// in either way, as a write cut short by a full disk leaves them.
Status writeAll(int fd, const QString &path, std::int64_t offset, const char *data, std::size_t left,
                std::size_t &done);

// A new or removed directory entry is only durable once its directory is flushed too.
void syncDirectoryOf(const QString &path);
void syncDirectory(int folder);

} // namespace PhoneData::detail
