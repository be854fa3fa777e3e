#pragma once

#include <QLoggingCategory>
#include <QString>

// The application's loggers are named "<bundle identifier>.<category>"
// ("Velmora.<category>" when there is no identifier). Errors go out through
// qCCritical(velmoraLog("Storage")) and friends.
//
// The category object lives for the whole process; it is created on first use.
[[nodiscard]] const QLoggingCategory &velmoraLog(const char *category);

// Keeps what a person copied out of the log whatever logging rules are set
// (QT_LOGGING_RULES="*.debug=true" for a debug log, say): Qt's own
// categories that print the text of what windows show (accessible names of
// the history's entries, clipboard contents) stay off for debug and info
// messages. Installed once, before the application object is made; later
// rules cannot turn them on.
void keepCopiedTextOutOfLog();
// Whether the Qt category `name` is one of those.
[[nodiscard]] bool categoryMayPrintCopiedText(const char *name);
