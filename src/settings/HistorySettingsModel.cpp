#include "HistorySettingsModel.h"

#include "ClipboardItemEntity.h"
#include "HistoryRetentionPolicy.h"
#include "Localization.h"
#include "SettingsViewModel.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QSet>

namespace {

QString deleteFailedMessage()
{
    return localizedText(QStringLiteral("alert_settings_delete_failed_message"));
}

} // namespace

HistorySettingsModel::HistorySettingsModel(QObject *parent)
    : QObject(parent)
{
}

QObject *HistorySettingsModel::settingsViewModel() const
{
    return m_viewModel;
}

void HistorySettingsModel::setSettingsViewModel(QObject *object)
{
    auto *viewModel = qobject_cast<SettingsViewModel *>(object);
    if (viewModel == m_viewModel)
        return;
    m_viewModel = viewModel;
    clearPending();
    emit settingsViewModelChanged();
}

void HistorySettingsModel::selectRetentionDays(int days)
{
    if (!m_viewModel)
        return;
    clearPending();
    const QDateTime cutoff = m_viewModel->retentionCutoffDate(days);
    const FetchDescriptor<ClipboardItemEntity> descriptor(
        SettingsViewModel::retentionPredicate(cutoff));
    const StoreResult<QList<ClipboardItemEntity *>> items
        = m_viewModel->modelContainer().mainContext().fetch(descriptor);
    if (!items) {
        // Not knowing what would be deleted is no reason to delete unasked.
        emit failed(deleteFailedMessage());
        return;
    }
    QList<QUuid> ids;
    ids.reserve(items->size());
    for (const ClipboardItemEntity *item : *items)
        ids.append(item->id());
    if (ids.isEmpty()) {
        apply(days, cutoff, ids);
        return;
    }
    m_pendingDays = days;
    m_pendingCutoff = cutoff;
    m_pendingIds = std::move(ids);
    emit pendingChanged();
    emit confirmationRequested();
}

void HistorySettingsModel::cancelRetentionChange()
{
    clearPending();
}

void HistorySettingsModel::confirmRetentionChange()
{
    const int days = m_pendingDays;
    const QDateTime cutoff = m_pendingCutoff;
    const QList<QUuid> ids = m_pendingIds;
    clearPending();
    if (days > 0 && m_viewModel)
        apply(days, cutoff, ids);
}

void HistorySettingsModel::apply(int days, const QDateTime &cutoff, const QList<QUuid> &ids)
{
    // Exactly what was counted: those entries still there and still expired
    // by the cut-off of the count (so still not bookmarked). The store query
    // is the count's own; nothing else of the history is looked at.
    ModelContext &context = m_viewModel->modelContainer().mainContext();
    QList<ClipboardItemEntity *> targets;
    if (!ids.isEmpty()) {
        const FetchDescriptor<ClipboardItemEntity> descriptor(
            SettingsViewModel::retentionPredicate(cutoff));
        const StoreResult<QList<ClipboardItemEntity *>> items = context.fetch(descriptor);
        if (!items) {
            emit failed(deleteFailedMessage());
            return;
        }
        const QSet<QUuid> counted(ids.cbegin(), ids.cend());
        for (ClipboardItemEntity *item : *items) {
            if (counted.contains(item->id()))
                targets.append(item);
        }
    }
    // An empty deletion runs too: the pipeline reports it saved, and the
    // period is stored the same way.
    const auto &deleteItems = m_viewModel->performDeleteItemsAndAssets();
    if (!deleteItems || !deleteItems(targets, context).didPersist) {
        emit failed(deleteFailedMessage());
        return;
    }
    HistoryRetentionPolicy::shared().setRetentionDays(days);
}

void HistorySettingsModel::clearPending()
{
    if (m_pendingDays == 0 && m_pendingIds.isEmpty())
        return;
    m_pendingDays = 0;
    m_pendingCutoff = QDateTime();
    m_pendingIds.clear();
    emit pendingChanged();
}
