#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

// A small name -> observers registry. Delivery is synchronous on the main
// thread; a post from another thread is carried over to the main thread.
// An observer whose context object has been destroyed is never called.
class NotificationCenter
{
public:
    using Handler = std::function<void(const QVariantMap &userInfo)>;

    // Identifies one registration; removing a token twice is harmless.
    struct Token
    {
        quint64 id = 0;
        [[nodiscard]] bool isValid() const { return id != 0; }
        bool operator==(const Token &) const = default;
    };

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    static NotificationCenter &defaultCenter();

    Token addObserver(const QString &name, QObject *context, Handler handler);
    void removeObserver(Token token);
    void post(const QString &name, const QVariantMap &userInfo = {});

    [[nodiscard]] int observerCount(const QString &name) const;

private:
    struct Observer
    {
        quint64 id;
        QString name;
        QPointer<QObject> context;
        bool hasContext;
        Handler handler;
    };

    void deliver(const QString &name, const QVariantMap &userInfo);

    std::vector<Observer> m_observers;
    quint64 m_nextId = 1;
};
