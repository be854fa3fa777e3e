#pragma once

#include "ClipboardPageModel.h"
#include "ClipboardViewModel.h"
#include "FilterHistoryClearRequest.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class ClipboardHistoryIndex;
class ClipboardItemEntity;
class ModelContext;
class Pasteboard;
class SourceAppInfoEntity;

// What a history window does with its entries, and the alerts it shows for
// it: the handlers behind the rows' and cards' buttons, the sidebar's
// clear-history menu and the keyboard, over the window's view model and the
// page its page model lists. It owns the window's alert state; a window
// shows an alert exactly while its flag (or pending value) is set, and
// clears it through the dismiss functions however the alert closes.
//
// Work that must not hold up the click or key (copying back with the
// confirmation, deleting after the confirmation) runs on the next turn of
// the event loop, with what it needs taken when it was asked for.
class HistoryWindowController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ClipboardViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY inputsChanged)
    Q_PROPERTY(ClipboardPageModel *pageModel READ pageModel WRITE setPageModel NOTIFY inputsChanged)

    Q_PROPERTY(bool showingBookmarkLimitAlert READ showingBookmarkLimitAlert NOTIFY alertsChanged)
    Q_PROPERTY(int bookmarkLimitCount READ bookmarkLimitCount NOTIFY alertsChanged)
    Q_PROPERTY(bool showingClearBookmarksAlert READ showingClearBookmarksAlert NOTIFY alertsChanged)
    Q_PROPERTY(int bookmarkedItemCount READ bookmarkedItemCount NOTIFY alertsChanged)
    // The entry awaiting the delete confirmation ("" for none).
    Q_PROPERTY(QString itemToDelete READ itemToDeleteString NOTIFY alertsChanged)
    Q_PROPERTY(
        bool hasPendingFilterHistoryClear READ hasPendingFilterHistoryClear NOTIFY alertsChanged)
    Q_PROPERTY(FilterHistoryClearRequest pendingFilterHistoryClear READ
            pendingFilterHistoryClearValue NOTIFY alertsChanged)
    Q_PROPERTY(bool showingDeleteFailureAlert READ showingDeleteFailureAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString deleteFailureMessage READ deleteFailureMessage NOTIFY alertsChanged)
    // A bookmark change that could not be saved (and was undone).
    Q_PROPERTY(
        bool showingBookmarkFailureAlert READ showingBookmarkFailureAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString bookmarkFailureMessage READ bookmarkFailureMessage NOTIFY alertsChanged)
    // A link the desktop could not open (no browser).
    Q_PROPERTY(bool showingOpenFailureAlert READ showingOpenFailureAlert NOTIFY alertsChanged)
    // A file the desktop could not show (no file manager, nothing opens its
    // folder).
    Q_PROPERTY(bool showingRevealFailureAlert READ showingRevealFailureAlert NOTIFY alertsChanged)
    Q_PROPERTY(
        bool isKeyboardNavigationSuspended READ isKeyboardNavigationSuspended NOTIFY alertsChanged)

    // The source applications the sidebar offers, by name (NFC, code point
    // order, no name first), equal names by bundle identifier.
    Q_PROPERTY(QVariantList filterableApps READ filterableAppsVariant NOTIFY filterableAppsChanged)

public:
    explicit HistoryWindowController(QObject *parent = nullptr);
    ~HistoryWindowController() override;

    [[nodiscard]] ClipboardViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ClipboardViewModel *viewModel);
    [[nodiscard]] ClipboardPageModel *pageModel() const { return m_pageModel; }
    void setPageModel(ClipboardPageModel *pageModel);

    [[nodiscard]] bool showingBookmarkLimitAlert() const { return m_showingBookmarkLimitAlert; }
    [[nodiscard]] int bookmarkLimitCount() const { return m_bookmarkLimitCount; }
    [[nodiscard]] bool showingClearBookmarksAlert() const { return m_showingClearBookmarksAlert; }
    [[nodiscard]] int bookmarkedItemCount() const { return m_bookmarkedItemCount; }
    [[nodiscard]] std::optional<QUuid> itemToDelete() const { return m_itemToDelete; }
    [[nodiscard]] QString itemToDeleteString() const;
    [[nodiscard]] const std::optional<FilterHistoryClearRequest> &pendingFilterHistoryClear() const
    {
        return m_pendingFilterHistoryClear;
    }
    [[nodiscard]] bool hasPendingFilterHistoryClear() const
    {
        return m_pendingFilterHistoryClear.has_value();
    }
    [[nodiscard]] FilterHistoryClearRequest pendingFilterHistoryClearValue() const
    {
        return m_pendingFilterHistoryClear.value_or(FilterHistoryClearRequest {});
    }
    [[nodiscard]] bool showingDeleteFailureAlert() const { return m_showingDeleteFailureAlert; }
    [[nodiscard]] QString deleteFailureMessage() const { return m_deleteFailureMessage; }
    [[nodiscard]] bool showingBookmarkFailureAlert() const { return m_showingBookmarkFailureAlert; }
    [[nodiscard]] QString bookmarkFailureMessage() const { return m_bookmarkFailureMessage; }
    [[nodiscard]] bool showingOpenFailureAlert() const { return m_showingOpenFailureAlert; }
    [[nodiscard]] bool showingRevealFailureAlert() const { return m_showingRevealFailureAlert; }
    [[nodiscard]] bool isKeyboardNavigationSuspended() const;

    [[nodiscard]] QList<SourceAppInfoEntity *> filterableApps() const;
    [[nodiscard]] QVariantList filterableAppsVariant() const;

    // The pasteboard copies go to (default: the monitor's); not owned.
    void setPasteboard(Pasteboard *pasteboard) { m_pasteboard = pasteboard; }

    // The actions an entry of the page offers, as ClipboardItemAction
    // values: open (links and files), copy, bookmark, delete; none for an
    // id not on the page.
    Q_INVOKABLE QVariantList availableActions(const QString &id) const;

    Q_INVOKABLE void openItem(const QString &id);
    // A copy asked for by a row or card (which shows its own confirmation).
    Q_INVOKABLE bool copyItemForDetail(const QString &id);
    // A copy by the keyboard: copies on the next turn, then marks the entry
    // as copied for a second.
    Q_INVOKABLE void copyItemWithFeedback(const QString &id);
    Q_INVOKABLE void performAction(const QString &id, int action);
    Q_INVOKABLE void toggleBookmark(const QString &id);
    Q_INVOKABLE void requestClearAllBookmarks();
    Q_INVOKABLE void confirmClearAllBookmarks();
    Q_INVOKABLE void requestDelete(const QString &id);
    Q_INVOKABLE void cancelDelete();
    // Takes the confirmation down at once and deletes on the next turn.
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void requestFilterHistoryClear(const QString &filterId);
    Q_INVOKABLE QString displayNameForAppFilter(const QString &filterId) const;
    Q_INVOKABLE void confirmFilterHistoryClear();
    Q_INVOKABLE void cancelFilterHistoryClear();
    Q_INVOKABLE void loadMore();

    Q_INVOKABLE void dismissBookmarkLimitAlert();
    Q_INVOKABLE void dismissClearBookmarksAlert();
    Q_INVOKABLE void dismissDeleteFailureAlert();
    Q_INVOKABLE void dismissBookmarkFailureAlert();
    Q_INVOKABLE void dismissOpenFailureAlert();
    Q_INVOKABLE void dismissRevealFailureAlert();

    // The deletion the confirmation started, run now (tests and benchmarks).
    void finishDelete(const QUuid &id, const QList<QUuid> &pageIds, bool wasSelected);

Q_SIGNALS:
    void inputsChanged();
    void alertsChanged();
    void filterableAppsChanged();

private:
    [[nodiscard]] ModelContext *context() const;
    [[nodiscard]] ClipboardHistoryIndex *index() const;
    [[nodiscard]] QList<ClipboardItemEntity *> pageItems() const;
    [[nodiscard]] QList<QUuid> pageIds() const;
    [[nodiscard]] ClipboardItemEntity *pageItem(const QUuid &id) const;
    [[nodiscard]] Pasteboard &pasteboard() const;
    [[nodiscard]] bool isSelected(const QUuid &id) const;
    void copyNow(const QUuid &id, bool flash);
    void showDeleteFailure(const QString &message);

    QPointer<ClipboardViewModel> m_viewModel;
    QPointer<ClipboardPageModel> m_pageModel;
    QPointer<ClipboardHistoryIndex> m_index;
    QMetaObject::Connection m_appsConnection;
    Pasteboard *m_pasteboard = nullptr;

    bool m_showingBookmarkLimitAlert = false;
    int m_bookmarkLimitCount = 0;
    bool m_showingClearBookmarksAlert = false;
    int m_bookmarkedItemCount = 0;
    std::optional<QUuid> m_itemToDelete;
    std::optional<FilterHistoryClearRequest> m_pendingFilterHistoryClear;
    bool m_showingDeleteFailureAlert = false;
    QString m_deleteFailureMessage;
    bool m_showingBookmarkFailureAlert = false;
    bool m_showingOpenFailureAlert = false;
    bool m_showingRevealFailureAlert = false;
    QString m_bookmarkFailureMessage;
};
