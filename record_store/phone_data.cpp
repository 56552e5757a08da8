// SPDX-License-Identifier: MIT
#include "phone_data.h"

namespace PhoneData {

namespace {

// Lays a call record out as eight fixed-width fields and keeps the text in them padded to those
// widths. Both fieldWidth and fieldOffset read one table that is indexed by the value of Field, so
// its order must be that of the enum. SetField is where text is cut or padded; ClearRecord sends
// empty text through it for each field, and the constructor calls ClearRecord, so a new record
// already has full-width fields. The fields are public strings, and assigning to one directly
// skips the padding.
constexpr std::array<int, 8> Widths{20, 20, 10, 10, 250, 250, 250, 20};

constexpr int widthSum()
{
    int sum = 0;
    for (int width : Widths)
        sum += width;
    return sum;
}
static_assert(widthSum() == RecordLength, "the fields must fill the record exactly");

constexpr std::size_t indexOf(Field field)
{
    return static_cast<std::size_t>(field);
}

} // namespace

int fieldWidth(Field field)
{
    return Widths[indexOf(field)];
}

int fieldOffset(Field field)
{
    // CallDate, for example, starts at 20 + 20 + 10 = 50.
    int offset = 0;
    for (std::size_t i = 0; i < indexOf(field); ++i)
        offset += Widths[i];
    return offset;
}

CallRecord::CallRecord()
{
    ClearRecord(*this);
}

QString &CallRecord::operator[](Field field)
{
    switch (field) {
    case Field::Company: return Company;
    case Field::Caller: return Caller;
    case Field::CallTime: return CallTime;
    case Field::CallDate: return CallDate;
    case Field::Problem: return Problem;
    case Field::Response: return Response;
    case Field::Action: return Action;
    // Leaves the switch for the return below it, so that a value outside the enum also gets a
    // reference.
    case Field::TakenBy: break;
    }
    return TakenBy;
}

const QString &CallRecord::operator[](Field field) const
{
    // Dropping const only reuses the switch above; the result is handed out as const again.
    return const_cast<CallRecord &>(*this)[field];
}

bool CallRecord::isBlank() const
{
    for (Field field : AllFields) {
        for (QChar c : (*this)[field]) {
            if (c != u' ')
                return false;
        }
    }
    return true;
}

bool CallRecord::operator==(const CallRecord &other) const
{
    for (Field field : AllFields) {
        if ((*this)[field] != other[field])
            return false;
    }
    return true;
}

void SetField(CallRecord &record, Field field, const QString &text)
{
    const int width = fieldWidth(field);
    QString stored = text.left(width);
    stored.resize(width, QChar(u' '));
    record[field] = stored;
}

QString FieldText(const CallRecord &record, Field field)
{
    const QString &stored = record[field];
    qsizetype begin = 0;
    qsizetype end = stored.size();
    while (begin < end && stored.at(begin) == u' ')
        ++begin;
    // Stopping at begin makes a field of spaces alone come out empty.
    while (end > begin && stored.at(end - 1) == u' ')
        --end;
    return stored.mid(begin, end - begin);
}

void ClearRecord(CallRecord &record)
{
    for (Field field : AllFields)
        SetField(record, field, QString());
}

} // namespace PhoneData
