// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// The pieces the report's page is made of: escaped text, numbers, and the
// charts drawn as inline SVG whose labels and counts are text.
namespace CallsTool {
namespace ReportHtml {

inline const char *const BarColour = "#2b6cb0";
inline const char *const PeakColour = "#dd6b20";

// HTML-escaped, quotes too.
QByteArray escaped(const QString &text);
QByteArray escaped(const QByteArray &utf8);
QByteArray number(std::int64_t n);
// One decimal.
QByteArray decimal(double value);
// "1 call", "2 calls".
QByteArray counted(std::int64_t n, const char *one, const char *many);
// As a person orders names: letters without regard to case, a run of digits
// by its value ("Company 2" before "Company 10"); the bytes break a tie.
bool naturalLess(const QByteArray &left, const QByteArray &right);

struct Bar
{
    QByteArray label; // UTF-8, not yet escaped
    std::int64_t count = 0;
};

// Vertical bars over an x axis with a label under some of them; the largest
// in the peak colour.
QByteArray columnChart(const std::vector<std::int64_t> &values, const std::vector<QByteArray> &xLabels, int width,
                       int height, const char *title);
// One row per bar: the label, the bar, its count. The first `ranked` bars
// are ranked; those with the first one's count are all the busiest (a row
// of the others is not ranked).
QByteArray rowChart(const std::vector<Bar> &bars, std::size_t ranked, int width, int labelWidth, const char *title);

} // namespace ReportHtml
} // namespace CallsTool
