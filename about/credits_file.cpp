#include "credits_file.h"

#include "code_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace Credits {

QByteArray fileBytes()
{
    static const char *const lines[] = {
        "DIALVANE", "", "", "", "", "CODED BY", "", "Quennell", "", "", "June-July 2000", "",
    };
    QByteArray bytes;
    for (const char *line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

bool writeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = fileBytes();
    const bool written = file.write(bytes) == bytes.size();
    // A full disk shows up only when the buffer is flushed.
    const bool flushed = file.flush();
    file.close();
    return written && flushed && file.error() == QFileDevice::NoError;
}

ReadResult readFile(const QString &path)
{
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.opened = true;
    const QByteArray bytes = file.readAll();
    file.close();

    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size && result.lines.size() < MaxLines) {
        qsizetype end = bytes.indexOf('\r', start);
        if (end < 0)
            end = size;
        result.lines.append(CodePage::decode(bytes.constData() + start, end - start));
        start = end + 1;
        if (end < size && start < size && bytes.at(start) == '\n')
            ++start;
    }
    return result;
}

QStringList readForAboutWindow()
{
    const ReadResult beside =
        readFile(QDir(QCoreApplication::applicationDirPath()).filePath(FileName));
    if (beside.opened)
        return beside.lines;
    return readFile(FileName).lines;
}

} // namespace Credits

void WriteCreditsFile()
{
    Credits::writeFile(Credits::FileName);
}
