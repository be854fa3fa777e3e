#include "DisplayLoss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<void (*)()> g_closeResources { nullptr };
std::atomic<bool> g_eventLoopRunning { false };
// Set once the main thread has begun to close the resources and end.
std::atomic<bool> g_ending { false };

constexpr char lostMessage[]
    = "velmora: the display connection was lost; the history store was closed and Velmora ends.\n";

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// On the main thread only: the store is the main thread's, and only there is
// no statement of it running.
[[noreturn]] void endNow()
{
    g_ending = true;
    if (void (*close)() = g_closeResources.exchange(nullptr))
        close();
    std::fputs(lostMessage, stderr);
    std::_Exit(1);
}

// Xlib calls this after its I/O error handler, on the thread that met the
// broken connection; its default ends the process with exit() right there,
// tearing down the main thread's objects from under it. The store belongs
// to the main thread, so another thread (the scene graph's render thread)
// asks the main thread to close it and end the process. That thread must not
// return into Xlib: the read it was in the middle of would go on over the
// dead connection and abort. It waits instead, and never touches the store:
// the main thread may be inside one of its statements. When the main thread
// does not get to it in time (it may be waiting for this very thread, a
// frame being synchronised), this thread ends the process with the store
// left as it is; what was committed is safe in the store's journal.
void onXlibIOErrorExit(Display *, void *)
{
    if (onMainThread())
        endNow();
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { endNow(); }, Qt::QueuedConnection);
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < giveUpAt || g_ending.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::fputs("velmora: the display connection was lost; Velmora ends.\n", stderr);
    std::_Exit(1);
}

// Replaces Qt's handler, whose only addition is a message.
int onXlibIOError(Display *)
{
    return 0;
}

// glibc's exit() runs the calling thread's thread_local destructors before
// any other exit handler, so this one runs first when Qt calls exit() on the
// main thread from inside the event loop (its reaction to a broken X11
// connection).
struct MainThreadExitGuard
{
    ~MainThreadExitGuard()
    {
        if (g_eventLoopRunning.load())
            endNow();
    }
};

thread_local MainThreadExitGuard t_exitGuard;

} // namespace

namespace DisplayLoss {

void install(void (*closeResources)())
{
    g_closeResources = closeResources;
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return; // another platform: no X11 connection to lose
    XSetIOErrorHandler(onXlibIOError);
    XSetIOErrorExitHandler(x11->display(), onXlibIOErrorExit, nullptr);
}

void setEventLoopRunning(bool running)
{
    (void)&t_exitGuard; // made on the main thread, so its destructor runs there
    g_eventLoopRunning = running;
}

} // namespace DisplayLoss
