#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class UserDefaults;

// The expanded window's layout choice, stored as "expandedViewLayoutMode"
// (true: grid of cards, false: list of rows; false while absent). One object
// for the application, so every open expanded window and its title bar
// follow a switch at once; it also follows a write of the key made
// elsewhere in the same defaults.
class ExpandedViewLayoutSetting : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isGridLayout READ isGridLayout WRITE setGridLayout NOTIFY isGridLayoutChanged)

public:
    static inline const QString key = QStringLiteral("expandedViewLayoutMode");

    // Reads and writes `defaults`, which must outlive the object.
    explicit ExpandedViewLayoutSetting(UserDefaults &defaults, QObject *parent = nullptr);

    // Over UserDefaults::standard(), made on first use.
    static ExpandedViewLayoutSetting &shared();
    static void resetSharedForTesting();
    static ExpandedViewLayoutSetting *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool isGridLayout() const { return m_isGridLayout; }
    // Stores at once; notifies only a change.
    void setGridLayout(bool grid);
    Q_INVOKABLE void toggle() { setGridLayout(!m_isGridLayout); }

Q_SIGNALS:
    void isGridLayoutChanged();

private:
    void reload();

    QPointer<UserDefaults> m_defaults;
    bool m_isGridLayout = false;
};
