// SPDX-License-Identifier: MIT
// What the fuzzers share: how a broken invariant ends the run, and the one
// private directory each run works in.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace FuzzSupport {

// Ends the run with a crash libFuzzer keeps as an artifact.
[[noreturn]] inline void broken(const char *what, long long a = 0, long long b = 0)
{
    std::fprintf(stderr, "%s: %s (%lld, %lld)\n", program_invocation_short_name, what, a, b);
    std::abort();
}

inline void check(bool ok, const char *what, long long a = 0, long long b = 0)
{
    if (!ok)
        broken(what, a, b);
}

// One private directory for the whole run, so parallel jobs never share a
// file; it goes, with what is in it, when the run ends.
inline const QString &privateDirectory()
{
    static std::string made;
    static const QString path = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + '/' + program_invocation_short_name + ".XXXXXX";
        if (!::mkdtemp(pattern.data()))
            broken("cannot create a temporary directory");
        made = pattern;
        std::atexit([] { QDir(QFile::decodeName(QByteArray::fromStdString(made))).removeRecursively(); });
        return QFile::decodeName(QByteArray::fromStdString(pattern));
    }();
    return path;
}

} // namespace FuzzSupport
