// SPDX-License-Identifier: MIT
#include "format/problem_words.h"

#include "format/bytes.h"
#include "format/report_html.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace CallsTool {

namespace {

// The common words of English that say nothing of a call: articles,
// pronouns, the forms of be, have and do, prepositions, conjunctions, and a
// few of the desk's own (call, called, customer). Any more are given in a
// file (report --common-words FILE).
const char *const BuiltInCommonWords[] = {
    "a",        "about", "after", "again",  "all",   "also", "am",   "an",    "and",    "any",   "are",   "as",
    "at",       "be",    "been",  "before", "being", "but",  "by",   "call",  "called", "calls", "can",   "could",
    "customer", "did",   "do",    "does",   "done",  "for",  "from", "get",   "got",    "had",   "has",   "have",
    "he",       "her",   "him",   "his",    "how",   "if",   "in",   "into",  "is",     "it",    "its",   "just",
    "me",       "my",    "no",    "not",    "now",   "of",   "off",  "on",    "or",     "our",   "out",   "over",
    "please",   "re",    "said",  "says",   "she",   "so",   "some", "than",  "that",   "the",   "their", "them",
    "then",     "there", "they",  "this",   "to",    "too",  "up",   "us",    "very",   "was",   "we",    "were",
    "what",     "when",  "which", "while",  "who",   "will", "with", "would", "you",    "your",
};

// For each code-page byte: its folded character as UTF-8, and whether it is
// a letter or digit.
struct WordBytes
{
    std::array<std::array<char, 4>, 256> utf8{};
    std::array<unsigned char, 256> size{};
    std::array<bool, 256> inWord{};
    WordBytes()
    {
        for (std::size_t b = 0; b < 256; ++b) {
            const QChar folded(Bytes::Table.folded[b]);
            inWord[b] = folded.isLetterOrNumber();
            const QByteArray bytes = QString(folded).toUtf8();
            size[b] = static_cast<unsigned char>(std::min<qsizetype>(bytes.size(), 4));
            std::copy_n(bytes.constData(), size[b], utf8[b].begin());
        }
    }
};

const WordBytes &wordBytes()
{
    static const WordBytes table;
    return table;
}

} // namespace

CommonWords::CommonWords() : m_words(std::begin(BuiltInCommonWords), std::end(BuiltInCommonWords)) {}

bool CommonWords::addFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        m_words.insert(line.toCaseFolded().toStdString());
    }
    return true;
}

void FieldWords::add(Span field, std::int64_t times, std::int64_t position, const QByteArray &desk)
{
    const WordBytes &table = wordBytes();
    m_tokens.clear();
    std::string token;
    for (std::size_t i = 0; i <= field.size; ++i) {
        const auto byte = i < field.size ? static_cast<unsigned char>(field.data[i]) : 0;
        if (i < field.size && table.inWord[byte]) {
            token.append(table.utf8[byte].data(), table.size[byte]);
            continue;
        }
        if (!token.empty()) {
            m_tokens.push_back(token);
            token.clear();
        }
        // Punctuation parts a phrase, as a common word does.
        if (i < field.size && byte != ' ' && !m_tokens.empty() && !m_tokens.back().empty())
            m_tokens.emplace_back();
    }
    addTokens(times, position, desk);
}

void FieldWords::addUtf8(Span field, std::int64_t times, std::int64_t position, const QByteArray &desk)
{
    m_tokens.clear();
    QString token;
    const QString text = QString::fromUtf8(field.data, static_cast<qsizetype>(field.size));
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i].isLetterOrNumber()) {
            token += text[i].toCaseFolded();
            continue;
        }
        if (!token.isEmpty()) {
            m_tokens.push_back(token.toStdString());
            token.clear();
        }
        if (i < text.size() && text[i] != QLatin1Char(' ') && !m_tokens.empty() && !m_tokens.back().empty())
            m_tokens.emplace_back();
    }
    addTokens(times, position, desk);
}

void FieldWords::addTokens(std::int64_t times, std::int64_t position, const QByteArray &desk)
{
    // A word of one character says nothing, and a common word is left out;
    // both part the words around them.
    for (std::string &token : m_tokens) {
        const auto characters = std::count_if(token.begin(), token.end(), [](char c) { return (c & 0xc0) != 0x80; });
        if (characters < 2 || m_common->contains(token))
            token.clear();
    }
    const auto counted = [&](Counts &counts) {
        std::sort(m_seen.begin(), m_seen.end());
        m_seen.erase(std::unique(m_seen.begin(), m_seen.end()), m_seen.end());
        for (const std::string &text : m_seen) {
            Count &count = counts[text];
            if (count.calls == 0) {
                count.example = position;
                count.desk = desk;
            }
            count.calls += times;
        }
    };
    m_seen.clear();
    for (const std::string &token : m_tokens) {
        if (!token.empty())
            m_seen.push_back(token);
    }
    counted(m_words);
    m_seen.clear();
    for (std::size_t i = 1; i < m_tokens.size(); ++i) {
        if (!m_tokens[i - 1].empty() && !m_tokens[i].empty())
            m_seen.push_back(m_tokens[i - 1] + ' ' + m_tokens[i]);
    }
    counted(m_phrases);
}

std::vector<CountedWord> FieldWords::most(const Counts &counts, std::size_t keep)
{
    std::vector<CountedWord> all;
    all.reserve(counts.size());
    for (const auto &[text, count] : counts)
        all.push_back({QByteArray::fromStdString(text), count.calls, count.example, count.desk});
    const auto mostThenName = [](const CountedWord &a, const CountedWord &b) {
        return a.calls != b.calls ? a.calls > b.calls : ReportHtml::naturalLess(a.text, b.text);
    };
    const std::size_t shown = std::min(keep, all.size());
    std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(shown), all.end(), mostThenName);
    all.resize(shown);
    return all;
}

} // namespace CallsTool
