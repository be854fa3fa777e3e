#pragma once

#include <QLoggingCategory>
#include <QString>

// The application's loggers are named "<bundle identifier>.<category>"
// ("Velmora.<category>" when there is no identifier). Errors go out through
// qCCritical(velmoraLog("Storage")) and friends.
//
// The category object lives for the whole process; it is created on first use.
[[nodiscard]] const QLoggingCategory &velmoraLog(const char *category);
