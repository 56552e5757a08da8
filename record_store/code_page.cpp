#include "code_page.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace CodePage {

namespace {

constexpr char Unrepresentable = '?';
// ICU writes this for a character it cannot map; it must never reach the file.
constexpr char IcuSubstitute = '\x1a';

QByteArray encodeUnit(QChar unit)
{
    if (unit.isSurrogate())
        return QByteArray(1, Unrepresentable);
    QStringEncoder encoder("windows-1252");
    const QByteArray out = encoder.encode(QStringView(&unit, 1));
    if (out.size() != 1 || encoder.hasError()
        || (out.at(0) == IcuSubstitute && unit.unicode() != 0x1a))
        return QByteArray(1, Unrepresentable);
    return out;
}

} // namespace

QByteArray encode(const QString &text)
{
    QStringEncoder encoder("windows-1252");
    QByteArray out = encoder.encode(text);
    bool clean = !encoder.hasError() && out.size() == text.size();
    for (qsizetype i = 0; clean && i < out.size(); ++i)
        clean = out.at(i) != IcuSubstitute || text.at(i).unicode() == 0x1a;
    if (clean)
        return out;

    out.clear();
    out.reserve(text.size());
    for (QChar unit : text)
        out.append(encodeUnit(unit));
    return out;
}

QString decode(const char *bytes, qsizetype size)
{
    QStringDecoder decoder("windows-1252");
    QString text = decoder.decode(QByteArrayView(bytes, size));
    if (text.size() == size)
        return text;
    // Not expected with ICU's table, but a field must keep its width whatever happens.
    text.resize(size, QChar(u'?'));
    return text;
}

} // namespace CodePage
