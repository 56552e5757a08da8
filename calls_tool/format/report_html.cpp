// SPDX-License-Identifier: MIT
#include "format/report_html.h"

#include <algorithm>
#include <cmath>

namespace CallsTool {
namespace ReportHtml {

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;")).toUtf8();
}

QByteArray escaped(const QByteArray &utf8)
{
    return escaped(QString::fromUtf8(utf8));
}

QByteArray number(std::int64_t n)
{
    return QByteArray::number(static_cast<qlonglong>(n));
}

QByteArray decimal(double value)
{
    return QByteArray::number(value, 'f', 1);
}

QByteArray counted(std::int64_t n, const char *one, const char *many)
{
    return number(n) + ' ' + (n == 1 ? one : many);
}

bool naturalLess(const QByteArray &left, const QByteArray &right)
{
    const QString a = QString::fromUtf8(left);
    const QString b = QString::fromUtf8(right);
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            qsizetype startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == QLatin1Char('0'))
                ++startA;
            while (startB + 1 < endB && b[startB] == QLatin1Char('0'))
                ++startB;
            if (endA - startA != endB - startB)
                return endA - startA < endB - startB;
            const int order =
                QStringView(a).sliced(startA, endA - startA).compare(QStringView(b).sliced(startB, endB - startB));
            if (order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        const char32_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return left < right;
}

namespace {

// A round top for an axis of four steps, a little above the largest value:
// each step 1, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten.
std::int64_t axisTop(std::int64_t largest)
{
    const double wanted = std::max(1.0, static_cast<double>(largest) * 1.08 / 4);
    double magnitude = 1;
    while (magnitude * 10 <= wanted)
        magnitude *= 10;
    for (;;) {
        for (const double step : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0}) {
            const double size = step * magnitude;
            if (size >= wanted && std::floor(size) == size)
                return static_cast<std::int64_t>(size) * 4;
        }
        magnitude *= 10;
    }
}

} // namespace

QByteArray columnChart(const std::vector<std::int64_t> &values, const std::vector<QByteArray> &xLabels, int width,
                       int height, const char *title)
{
    const int left = 44, right = 8, top = 12, bottom = 26;
    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    const std::int64_t largest = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    const std::int64_t axis = axisTop(largest);
    QByteArray svg = "<svg class=\"chart\" viewBox=\"0 0 " + number(width) + ' ' + number(height)
                     + "\" role=\"img\" aria-label=\"" + escaped(QString::fromUtf8(title)) + "\">\n";
    for (int i = 0; i <= 4; ++i) {
        const double y = top + plotHeight - plotHeight * i / 4;
        svg += "<line class=\"grid\" x1=\"" + number(left) + "\" x2=\"" + number(width - right) + "\" y1=\""
               + decimal(y) + "\" y2=\"" + decimal(y) + "\"/>";
        svg += "<text class=\"axis\" x=\"" + number(left - 6) + "\" y=\"" + decimal(y + 4)
               + "\" text-anchor=\"end\">" + number(axis * i / 4) + "</text>\n";
    }
    const double slot = values.empty() ? plotWidth : plotWidth / static_cast<double>(values.size());
    const double barWidth = std::max(slot * (slot > 6 ? 0.72 : 0.9), 0.6);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == 0)
            continue;
        const double h = plotHeight * static_cast<double>(values[i]) / static_cast<double>(axis);
        const double x = left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        svg += "<rect x=\"" + decimal(x) + "\" y=\"" + decimal(top + plotHeight - h) + "\" width=\""
               + decimal(barWidth) + "\" height=\"" + decimal(h) + "\" fill=\""
               + (values[i] == largest ? PeakColour : BarColour) + "\"><title>" + escaped(xLabels[i]) + ": "
               + number(values[i]) + "</title></rect>";
    }
    svg += '\n';
    // Labels at least minGap apart, the last one always shown.
    const double minGap =
        7.0 * static_cast<double>(std::max_element(xLabels.begin(), xLabels.end(), [](const auto &a, const auto &b) {
                                      return a.size() < b.size();
                                  })->size());
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (xLabels[i].isEmpty())
            continue;
        const double x = slot * static_cast<double>(i);
        if (!shown.empty() && x - slot * static_cast<double>(shown.back()) < minGap) {
            if (i + 1 != values.size())
                continue;
            shown.pop_back();
        }
        shown.push_back(i);
    }
    for (const std::size_t i : shown) {
        double x = left + slot * (static_cast<double>(i) + 0.5);
        const char *anchor = "middle";
        if (x - minGap / 2 < 0) {
            x = left;
            anchor = "start";
        } else if (x + minGap / 2 > width) {
            x = width - right;
            anchor = "end";
        }
        svg += "<text class=\"axis\" x=\"" + decimal(x) + "\" y=\"" + number(height - 8) + "\" text-anchor=\""
               + anchor + "\">" + escaped(xLabels[i]) + "</text>";
    }
    svg += "\n<line class=\"base\" x1=\"" + number(left) + "\" x2=\"" + number(width - right) + "\" y1=\""
           + decimal(top + plotHeight) + "\" y2=\"" + decimal(top + plotHeight) + "\"/>\n</svg>\n";
    return svg;
}

QByteArray rowChart(const std::vector<Bar> &bars, std::size_t ranked, int width, int labelWidth, const char *title)
{
    const int row = 22, countWidth = 52;
    const int height = static_cast<int>(bars.size()) * row + 4;
    std::int64_t largest = 1;
    for (const Bar &bar : bars)
        largest = std::max(largest, bar.count);
    const double span = width - labelWidth - 8 - countWidth;
    QByteArray svg = "<svg class=\"chart\" viewBox=\"0 0 " + number(width) + ' ' + number(height)
                     + "\" role=\"img\" aria-label=\"" + escaped(QString::fromUtf8(title)) + "\">\n";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const int y = static_cast<int>(i) * row + 2;
        const double w = std::max(span * static_cast<double>(bars[i].count) / static_cast<double>(largest), 1.0);
        svg += "<text class=\"name\" x=\"" + number(labelWidth) + "\" y=\"" + number(y + 15)
               + "\" text-anchor=\"end\">" + escaped(bars[i].label) + "</text>";
        svg += "<rect x=\"" + number(labelWidth + 8) + "\" y=\"" + number(y + 3) + "\" width=\"" + decimal(w)
               + "\" height=\"" + number(row - 6) + "\" rx=\"2\" fill=\""
               + (i < ranked && bars[i].count == bars[0].count ? PeakColour : BarColour) + "\"/>";
        svg += "<text class=\"count\" x=\"" + decimal(labelWidth + 8 + w + 6) + "\" y=\"" + number(y + 15) + "\">"
               + number(bars[i].count) + "</text>\n";
    }
    return svg + "</svg>\n";
}

} // namespace ReportHtml
} // namespace CallsTool
