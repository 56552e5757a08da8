// SPDX-License-Identifier: MIT
#include "sync/libpq.h"

#include <dlfcn.h>

namespace CallsTool {

namespace {

template <typename Function>
void lookUp(void *handle, const char *name, Function &function, QString &error)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!function && error.isEmpty())
        error = QStringLiteral("PostgreSQL's client library has no %1").arg(QLatin1String(name));
}

LibPq loadLibPq()
{
    LibPq lib;
    // The soname libpq5 installs, the same on every release since 8.0.
    // Never unloaded: its functions may be in use until the process ends.
    void *handle = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        lib.error = QStringLiteral("PostgreSQL's client library cannot be loaded (%1); install libpq5")
                        .arg(QString::fromLocal8Bit(::dlerror()));
        return lib;
    }
#define DIALVANE_LIBPQ_LOOK_UP(name) lookUp(handle, #name, lib.name, lib.error);
    DIALVANE_LIBPQ_FUNCTIONS(DIALVANE_LIBPQ_LOOK_UP)
#undef DIALVANE_LIBPQ_LOOK_UP
    return lib;
}

} // namespace

const LibPq &pq()
{
    static const LibPq lib = loadLibPq();
    return lib;
}

} // namespace CallsTool
