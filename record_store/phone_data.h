// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The call record: eight fixed-width text fields, 830 characters in all,
// stored as 830 bytes in the data file.
namespace PhoneData {

constexpr std::int32_t RecordLength = 830;

enum class Field { Company, Caller, CallTime, CallDate, Problem, Response, Action, TakenBy };

inline constexpr std::array<Field, 8> AllFields{Field::Company, Field::Caller,   Field::CallTime, Field::CallDate,
                                                Field::Problem, Field::Response, Field::Action,   Field::TakenBy};

// Width of a field in characters (and in bytes in the file).
int fieldWidth(Field field);
// Byte offset of a field inside a stored record.
int fieldOffset(Field field);

struct CallRecord
{
    // A new record is the blank record: every character a space.
    CallRecord();

    QString Company;
    QString Caller;
    QString CallTime;
    QString CallDate;
    QString Problem;
    QString Response;
    QString Action;
    QString TakenBy;

    QString &operator[](Field field);
    const QString &operator[](Field field) const;

    bool isBlank() const;
    bool operator==(const CallRecord &other) const;
};

// Text into a field, left-aligned: padded with spaces, or cut after the field's width.
void SetField(CallRecord &record, Field field, const QString &text);
// A stored field without its leading and trailing spaces (only U+0020 is removed).
QString FieldText(const CallRecord &record, Field field);

// Every field of the record set to empty text.
void ClearRecord(CallRecord &record);

} // namespace PhoneData
