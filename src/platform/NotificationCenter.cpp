/*
 * Keeps observers in one list, in order of registration, and calls those whose name matches a
 * post. On the application's thread, or without an application object, post delivers before it
 * returns; from another thread it queues the delivery with copies of its arguments.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(
    const QString &name, QObject *context, Handler handler)
{
    // Ids start at 1, so a default Token, with id 0, matches no observer.
    const quint64 id = m_nextId++;
    m_observers.push_back(
        Observer { id, name, QPointer<QObject>(context), context != nullptr, std::move(handler) });
    return Token { id };
}

void NotificationCenter::removeObserver(Token token)
{
    std::erase_if(m_observers, [&](const Observer &o) { return o.id == token.id; });
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    auto *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [this, name, userInfo] { deliver(name, userInfo); }, Qt::QueuedConnection);
        return;
    }
    deliver(name, userInfo);
}

int NotificationCenter::observerCount(const QString &name) const
{
    // Includes observers whose context is gone but which no delivery has erased yet.
    return int(std::count_if(
        m_observers.begin(), m_observers.end(), [&](const Observer &o) { return o.name == name; }));
}

void NotificationCenter::deliver(const QString &name, const QVariantMap &userInfo)
{
    // Observers may add or remove observers while being called: walk a list
    // of ids taken before delivery and look each one up again.
    std::vector<quint64> ids;
    // An observer added during this delivery is not in the list and waits for the next post.
    for (const Observer &o : m_observers) {
        if (o.name == name)
            ids.push_back(o.id);
    }
    for (const quint64 id : ids) {
        auto it = std::find_if(
            m_observers.begin(), m_observers.end(), [&](const Observer &o) { return o.id == id; });
        if (it == m_observers.end())
            continue;
        // hasContext separates an observer registered without a context, which stays callable,
        // from one whose context was destroyed.
        if (it->hasContext && !it->context) {
            m_observers.erase(it);
            continue;
        }
        Handler handler = it->handler; // the observer may remove itself while running
        handler(userInfo);
    }
}
