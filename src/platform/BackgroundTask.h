#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

// Work on the thread pool whose result belongs to an object: `deliver` gets
// it on the owner's thread, on a later turn of its event loop, and only
// while the owner exists. The watcher that waits for the work is the
// owner's child, so destroying the owner drops the result (the work itself
// runs to its end and its result is freed there).
//
// QFuture::then(context, ...) is no substitute: it does not let go when the
// context is destroyed while the work runs.
namespace BackgroundTask {

template <typename Work, typename Deliver> void run(QObject *owner, Work &&work, Deliver &&deliver)
{
    using Result = std::invoke_result_t<std::decay_t<Work>>;
    auto *watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
        [watcher, deliver = std::forward<Deliver>(deliver)]() mutable {
            const QFuture<Result> future = watcher->future();
            watcher->deleteLater();
            if (future.isValid() && future.resultCount() > 0)
                deliver(future.result());
        });
    watcher->setFuture(QtConcurrent::run(std::forward<Work>(work)));
}

} // namespace BackgroundTask
