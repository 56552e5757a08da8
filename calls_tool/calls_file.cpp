#include "calls_file.h"

#include "data_file.h"
#include "phone_data.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CallsTool {

namespace {

using PhoneData::RecordLength;

bool allSpaces(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != ' ')
            return false;
    }
    return true;
}

QString errorText(int error)
{
    switch (error) {
    case ENOENT: return QStringLiteral("no such file");
    case EACCES: return QStringLiteral("permission denied");
    case EISDIR: return QStringLiteral("is a directory");
    default: break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

} // namespace

const char *CallsFile::record(std::int64_t position) const
{
    return bytes.constData() + (position - 1) * RecordLength;
}

CallsFile layOut(QByteArray bytes, const QString &path)
{
    CallsFile file;
    file.path = path;
    file.length = bytes.size();
    file.records = (file.length + RecordLength - 1) / RecordLength;
    file.partialBytes = file.length % RecordLength;
    if (file.partialBytes != 0)
        bytes.resize(static_cast<qsizetype>(file.records) * RecordLength, ' ');
    file.bytes = std::move(bytes);
    if (file.records > 0)
        file.lastRecordBlank = allSpaces(file.record(file.records), RecordLength);
    file.calls = file.lastRecordBlank ? file.records - 1 : file.records;
    return file;
}

LoadResult load(const QString &path, CallsFile &file)
{
    LoadResult result;
    const QByteArray name = QFile::encodeName(path);
    // The store's reasons are sentences for a message box; the command line
    // wants the short form, so the common failures are named here first.
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0) {
        result.error = path + QStringLiteral(": ") + errorText(errno);
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = path + QStringLiteral(": ") + errorText(EISDIR);
        return result;
    }
    if (info.st_size > std::numeric_limits<std::int32_t>::max()) {
        result.error = path + QStringLiteral(": too long to be a data file");
        return result;
    }
    QByteArray bytes;
    const PhoneData::Status status = PhoneData::ReadDataFile(bytes, path);
    if (!status) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            result.error = path + QStringLiteral(": ") + errorText(errno);
        else {
            ::close(fd);
            result.error = status.reason;
        }
        return result;
    }
    file = layOut(std::move(bytes), path);
    result.ok = true;
    return result;
}

} // namespace CallsTool
