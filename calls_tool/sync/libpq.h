// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Only the declarations: the library itself is loaded when it is needed.
#include <libpq-fe.h>

// libpq, and with it TLS, Kerberos and LDAP, is loaded only for a
// PostgreSQL database: linked in, it would cost every run of the tool, a
// sync into SQLite and a plain list included, the time to load and relocate
// some twenty libraries.
namespace CallsTool {

// The functions sync uses, each named once here: X(name) for each.
#define DIALVANE_LIBPQ_FUNCTIONS(X)                                                                                \
    X(PQclear)                                                                                                     \
    X(PQcmdTuples)                                                                                                 \
    X(PQconnectPoll)                                                                                               \
    X(PQconnectStartParams)                                                                                        \
    X(PQconnectionNeedsPassword)                                                                                   \
    X(PQconninfo)                                                                                                  \
    X(PQconninfoFree)                                                                                              \
    X(PQconninfoParse)                                                                                             \
    X(PQerrorMessage)                                                                                              \
    X(PQexec)                                                                                                      \
    X(PQexecParams)                                                                                                \
    X(PQfinish)                                                                                                    \
    X(PQfreemem)                                                                                                   \
    X(PQgetResult)                                                                                                 \
    X(PQgetlength)                                                                                                 \
    X(PQgetvalue)                                                                                                  \
    X(PQnfields)                                                                                                   \
    X(PQntuples)                                                                                                   \
    X(PQpingParams)                                                                                                \
    X(PQputCopyData)                                                                                               \
    X(PQputCopyEnd)                                                                                                \
    X(PQresultErrorField)                                                                                          \
    X(PQresultErrorMessage)                                                                                        \
    X(PQresultStatus)                                                                                              \
    X(PQsetErrorVerbosity)                                                                                         \
    X(PQsetNoticeProcessor)                                                                                        \
    X(PQsocket)                                                                                                    \
    X(PQstatus)                                                                                                    \
    X(PQtransactionStatus)

// The functions, looked up once.
struct LibPq
{
#define DIALVANE_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    DIALVANE_LIBPQ_FUNCTIONS(DIALVANE_LIBPQ_POINTER)
#undef DIALVANE_LIBPQ_POINTER
    QString error; // why it could not be loaded; empty once it is
};

// Loads the library on the first call; error says why it could not be.
const LibPq &pq();

} // namespace CallsTool
