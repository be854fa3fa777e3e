#pragma once

#include <QObject>
#include <functional>

// Work handed to the main thread's event loop. The owner is held weakly:
// when it is destroyed before the work runs, the work does nothing. Safe to
// call from any thread.
namespace MainQueue {

// Runs `work` on the next turn of the main event loop.
void async(QObject *owner, std::function<void()> work);

// Runs `work` on the main thread after `delayMs` milliseconds.
void asyncAfter(int delayMs, QObject *owner, std::function<void()> work);

} // namespace MainQueue
