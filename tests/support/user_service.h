// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace TestSupport {

// systemd's service manager, or empty when it is not installed.
QString systemdManager();

// The Environment entries systemd's own parser makes of the user service in
// unitFile with assignment in a [Service] drop-in, as systemctl --user edit
// writes it: the unit as a user manager would load it, dumped by
// `systemd --test`, which needs no running manager. Empty, with why said,
// when systemd could not tell.
QStringList systemdEnvironment(const QString &unitFile, const QString &assignment, QString &why);

} // namespace TestSupport
