/*
 * Builds the dialog texts for store failures by filling localized templates with the store's path,
 * parts of it and the error's wording.
 */
#include "StoreFailureAlerts.h"

#include "Localization.h"

#include <QFileInfo>

QString damagedStoreTitle()
{
    return localizedText(QStringLiteral("store_damaged_title"));
}

QString damagedStoreMessage(const QString &storePath)
{
    // Only takes the path apart; the file need not exist or be readable.
    const QFileInfo store(storePath);
    return localizedFormat(
        QStringLiteral("store_damaged_message"), storePath, store.fileName(), store.absolutePath());
}

QString saveFailureTitle()
{
    return localizedText(QStringLiteral("store_save_failed_title"));
}

QString saveFailureMessage(
    StoreFailureMonitor::SaveFailureCause cause, const QString &storePath, const QString &detail)
{
    const QFileInfo store(storePath);
    switch (cause) {
    case StoreFailureMonitor::SaveFailureCause::DiskFull:
        return localizedFormat(
            QStringLiteral("store_save_failed_disk_full"), storePath, store.absolutePath());
    case StoreFailureMonitor::SaveFailureCause::NotWritable:
        return localizedFormat(QStringLiteral("store_save_failed_not_writable"), storePath,
            store.absolutePath(), detail);
    // Leaves the switch for the general text below, which is thus also the answer for a value
    // outside the enumeration.
    case StoreFailureMonitor::SaveFailureCause::Other:
        break;
    }
    return localizedFormat(QStringLiteral("store_save_failed_other"), storePath, detail);
}

QString modelContainerFailureExplanation(const StoreError &error, const QString &storePath)
{
    QString reason = error.localizedDescription();
    // The reason goes into the message as a sentence, so "disk I/O error" gains a full stop and
    // "disk I/O error." stays as it is. An empty description becomes a lone full stop.
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return localizedFormat(QStringLiteral("store_open_failure_message"), storePath, reason);
}
