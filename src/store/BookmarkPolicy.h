#pragma once

#include <QObject>
#include <array>

// How many history entries may be bookmarked. Read once from the preferences
// ("maxBookmarkCount") when first used, snapped to an allowed value; every
// assignment is written back, and only a changed value notifies.
class BookmarkPolicy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 maxCount READ maxCount WRITE setMaxCount NOTIFY maxCountChanged)

public:
    static constexpr std::array<qint64, 4> allowedMaxCounts { 5, 25, 50, 100 };
    static constexpr qint64 defaultMaxCount = 5;
    static inline const QString key = QStringLiteral("maxBookmarkCount");

    // The process-wide instance, created on first access and kept until exit.
    static BookmarkPolicy &shared();
    // Drops the instance so the next shared() reads the preferences again.
    static void resetSharedForTesting();

    explicit BookmarkPolicy(QObject *parent = nullptr);

    [[nodiscard]] qint64 maxCount() const { return m_maxCount; }
    // Stores the value as given; callers offer only the allowed values.
    void setMaxCount(qint64 value);

    [[nodiscard]] static qint64 snapToAllowedCount(qint64 value);

Q_SIGNALS:
    void maxCountChanged();

private:
    qint64 m_maxCount;
};
