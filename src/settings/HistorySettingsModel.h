#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

class SettingsViewModel;

// The retention change of the history settings page, one per page.
//
// Choosing a period first fixes the entries it would expire - the
// non-bookmarked ones captured before the period's cut-off of that moment -
// and their number. When there are some, the page asks for confirmation;
// confirming deletes exactly those that are still there and still not
// bookmarked (entries that age past the cut-off while the question is open,
// or arrive meanwhile, are left to the daily expiry), and only a saved
// deletion stores the period. When there are none, the period is stored at
// once. A count that fails changes nothing: the failure is shown instead of
// applying the change unasked. Main thread only.
class HistorySettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *settingsViewModel READ settingsViewModel WRITE setSettingsViewModel NOTIFY
            settingsViewModelChanged)
    // The period waiting for confirmation; 0 for none.
    Q_PROPERTY(int pendingRetentionDays READ pendingRetentionDays NOTIFY pendingChanged)
    // How many entries the pending change deletes (shown in the confirmation).
    Q_PROPERTY(int retentionItemsToDelete READ retentionItemsToDelete NOTIFY pendingChanged)

public:
    explicit HistorySettingsModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *settingsViewModel() const;
    void setSettingsViewModel(QObject *viewModel);

    [[nodiscard]] int pendingRetentionDays() const { return m_pendingDays; }
    [[nodiscard]] int retentionItemsToDelete() const { return int(m_pendingIds.size()); }

    // A retention chip's action: asks for confirmation (confirmationRequested)
    // when entries would be deleted, applies the period at once when none
    // would, and reports a failed count or deletion (failed).
    Q_INVOKABLE void selectRetentionDays(int days);
    Q_INVOKABLE void cancelRetentionChange();
    Q_INVOKABLE void confirmRetentionChange();

Q_SIGNALS:
    void settingsViewModelChanged();
    void pendingChanged();
    void confirmationRequested();
    // `message` is the failure alert's text; the period is unchanged.
    void failed(const QString &message);

private:
    void apply(int days, const QDateTime &cutoff, const QList<QUuid> &ids);
    void clearPending();

    QPointer<SettingsViewModel> m_viewModel;
    int m_pendingDays = 0;
    QDateTime m_pendingCutoff;
    QList<QUuid> m_pendingIds;
};
