#include "StoreFailureAlerts.h"

#include "Localization.h"

#include <QFileInfo>

QString damagedStoreTitle()
{
    return localizedText(QStringLiteral("store_damaged_title"));
}

QString damagedStoreMessage(const QString &storePath)
{
    const QFileInfo store(storePath);
    return localizedFormat(QStringLiteral("store_damaged_message"), storePath, store.fileName(), store.absolutePath());
}

QString modelContainerFailureExplanation(const StoreError &error, const QString &storePath)
{
    QString reason = error.localizedDescription();
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return localizedFormat(QStringLiteral("store_open_failure_message"), storePath, reason);
}
