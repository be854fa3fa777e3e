#pragma once

#include "MonitoringPolicyProviding.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <array>

// The user's capture settings: how often the clipboard is polled and which
// changes are not recorded. Read once from the preferences when constructed
// (a missing or wrongly typed value gives the default, the interval snaps to
// an allowed one); every assignment writes its key at once, an equal value
// included, and only a changed value notifies. Main thread only.
class MonitoringPolicy : public QObject, public MonitoringPolicyScheduling
{
    Q_OBJECT
    Q_PROPERTY(double pollingInterval READ pollingInterval WRITE setPollingInterval NOTIFY
            pollingIntervalChanged)
    Q_PROPERTY(bool ignoreSensitiveData READ ignoreSensitiveData WRITE setIgnoreSensitiveData NOTIFY
            ignoreSensitiveDataChanged)
    Q_PROPERTY(bool ignoreSelfCopiedItems READ ignoreSelfCopiedItems WRITE setIgnoreSelfCopiedItems
            NOTIFY ignoreSelfCopiedItemsChanged)
    Q_PROPERTY(bool ignoreWhitespaceOnlyText READ ignoreWhitespaceOnlyText WRITE
            setIgnoreWhitespaceOnlyText NOTIFY ignoreWhitespaceOnlyTextChanged)
    Q_PROPERTY(
        QSet<ClipboardItemEntity::ItemType> excludedClipboardTypes READ excludedClipboardTypes WRITE
            setExcludedClipboardTypes NOTIFY excludedClipboardTypesChanged)

public:
    using ItemType = ClipboardItemEntity::ItemType;

    static constexpr std::array<double, 3> allowedPollingIntervals { 0.5, 1.0, 1.5 };
    static constexpr double defaultPollingInterval = 1.0;

    static inline const QString pollingIntervalKey = QStringLiteral("pollingInterval");
    static inline const QString ignoreSensitiveDataKey = QStringLiteral("ignoreSensitiveData");
    static inline const QString ignoreSelfCopiedItemsKey = QStringLiteral("ignoreSelfCopiedItems");
    static inline const QString ignoreWhitespaceOnlyTextKey
        = QStringLiteral("ignoreWhitespaceOnlyText");
    static inline const QString excludedClipboardTypesKey
        = QStringLiteral("excludedClipboardTypes");

    // The process-wide instance, created on first access and kept until exit.
    static MonitoringPolicy &shared();
    // Drops the instance so the next shared() reads the preferences again.
    static void resetSharedForTesting();

    explicit MonitoringPolicy(QObject *parent = nullptr);

    [[nodiscard]] double pollingInterval() const override { return m_pollingInterval; }
    [[nodiscard]] bool ignoreSensitiveData() const override { return m_ignoreSensitiveData; }
    [[nodiscard]] bool ignoreSelfCopiedItems() const override { return m_ignoreSelfCopiedItems; }
    [[nodiscard]] bool ignoreWhitespaceOnlyText() const override
    {
        return m_ignoreWhitespaceOnlyText;
    }
    [[nodiscard]] QSet<ItemType> excludedClipboardTypes() const override
    {
        return m_excludedClipboardTypes;
    }

    // Stored as given (callers offer only the allowed intervals), written,
    // then handed to onPollingIntervalChanged, also when it is unchanged.
    void setPollingInterval(double interval);
    void setIgnoreSensitiveData(bool value);
    void setIgnoreSelfCopiedItems(bool value);
    void setIgnoreWhitespaceOnlyText(bool value);
    void setExcludedClipboardTypes(const QSet<ItemType> &types);
    // In-place changes of the set: each writes and notifies, even when the
    // set already was that way.
    void insertExcludedClipboardType(ItemType type);
    void removeExcludedClipboardType(ItemType type);

    [[nodiscard]] IntervalHandler onPollingIntervalChanged() const override
    {
        return m_onPollingIntervalChanged;
    }
    void setOnPollingIntervalChanged(IntervalHandler handler) override;

    // The nearest allowed interval; a tie keeps the smaller one.
    [[nodiscard]] static double snapToAllowedInterval(double interval);
    // The raw values of a set of types, in the set's iteration order.
    [[nodiscard]] static QStringList itemTypeRawValues(const QSet<ItemType> &types);

Q_SIGNALS:
    void pollingIntervalChanged();
    void ignoreSensitiveDataChanged();
    void ignoreSelfCopiedItemsChanged();
    void ignoreWhitespaceOnlyTextChanged();
    void excludedClipboardTypesChanged();

private:
    void storeExcludedClipboardTypes(const QSet<ItemType> &types, bool notify);

    double m_pollingInterval;
    bool m_ignoreSensitiveData;
    bool m_ignoreSelfCopiedItems;
    bool m_ignoreWhitespaceOnlyText;
    QSet<ItemType> m_excludedClipboardTypes;
    IntervalHandler m_onPollingIntervalChanged;
};
