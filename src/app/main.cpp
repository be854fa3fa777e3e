#include "AppDelegate.h"
#include "BundleInfo.h"
#include "NetworkAccess.h"
#include "SharedModelContainer.h"
#include "SingleInstanceGuard.h"
#include "UnixSignals.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The clipboard is watched through X11; under a Wayland session that is
    // XWayland, unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(
        BundleInfo::infoValue(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("1.0.0")));
    QGuiApplication::setDesktopFileName(BundleInfo::releaseIdentifier());
    QApplication::setQuitOnLastWindowClosed(false);

    // A second instance would record every copy twice.
    SingleInstanceGuard instanceGuard;
    switch (instanceGuard.tryLock()) {
    case SingleInstanceGuard::Result::Acquired:
        break;
    case SingleInstanceGuard::Result::HeldByAnother: {
        const qint64 pid = instanceGuard.holderProcessId();
        std::fprintf(stderr, "velmora: Velmora is already running%s; this launch ends here.\n",
                     pid > 0 ? qPrintable(QStringLiteral(" (process %1)").arg(pid)) : "");
        return 1;
    }
    case SingleInstanceGuard::Result::Unavailable:
        std::fprintf(stderr, "velmora: cannot create %s; running without the single-instance check.\n",
                     qPrintable(instanceGuard.lockFilePath()));
        break;
    }

    quitOnTerminationSignals();

    // The first use opens the store; one that cannot be opened ends the
    // program here, before any service starts.
    (void)sharedModelContainer();

    int exitCode = 0;
    {
        AppDelegate delegate;
        QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
        exitCode = app.exec();
    }
    releaseSharedNetworkAccessManager();
    return exitCode;
}
