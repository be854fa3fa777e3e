#include "NetworkAccess.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>

namespace {

QPointer<QNetworkAccessManager> &sharedManager()
{
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

} // namespace

QNetworkAccessManager &sharedNetworkAccessManager()
{
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // A QPointer rather than a plain static: the manager dies with the
    // application object, and a later application object (tests make one per
    // process, but nothing forbids more) gets a fresh manager.
    QPointer<QNetworkAccessManager> &manager = sharedManager();
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

void releaseSharedNetworkAccessManager()
{
    delete sharedManager().data();
}
