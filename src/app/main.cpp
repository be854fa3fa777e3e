#include "AppDelegate.h"
#include "BundleInfo.h"
#include "DisplayLoss.h"
#include "InstanceChannel.h"
#include "Logging.h"
#include "NetworkAccess.h"
#include "SharedModelContainer.h"
#include "SingleInstanceGuard.h"
#include "StoreFailureAlerts.h"
#include "TextInputClipboard.h"
#include "Theme.h"
#include "UnixSignals.h"
#include "ViewHosting.h"
#include "persistence/SqliteDatabase.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <utility>

namespace {

// How long a second launch waits for the running instance to answer once
// that instance is no longer starting (while it starts, the wait goes on).
constexpr int secondLaunchWaitMs = 10'000;

// A dialog can be seen: not on the offscreen or minimal platforms.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Names the program for settings, folders and --version; both application
// objects of a launch read them.
void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(
        BundleInfo::infoValue(QStringLiteral("CFBundleShortVersionString"))
            .value_or(QStringLiteral("1.0.0")));
}

enum class Launch { Runs, HandedOver, Failed };

// Reads the command line: whether the panel is to be toggled. --help and
// --version answer and end the program, and so does an unknown option once
// the application `app` is there; before it, a line the parser does not know
// gives nothing.
std::optional<bool> readTogglePanelOption(QCoreApplication *app, int argc, char *argv[])
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velmora keeps a history of what you copy."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption togglePanel(QStringLiteral("toggle-panel"),
        QStringLiteral(
            "Show or hide the history panel of the running Velmora (starting it when none runs). "
            "Bind this command to a key where the desktop does not let Velmora set its shortcut."));
    parser.addOption(togglePanel);
    if (app) {
        parser.process(*app);
        return parser.isSet(togglePanel);
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!parser.parse(arguments))
        return std::nullopt;
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        // Answered on the terminal; the process ends here.
        QCoreApplication console(argc, argv);
        parser.process(console);
    }
    return parser.isSet(togglePanel);
}

// A second instance would record every copy twice: a second launch asks
// the running one to show its panel instead. The running one may be
// starting (it holds the lock before it listens, and answers once its loop
// runs): the second launch waits for it as long as it is alive and
// starting, then a while longer, and takes the lock over should it end
// meanwhile. Without a private place for the lock this launch does not run;
// `refusal` then says why, for the user.
Launch claimSingleInstance(
    SingleInstanceGuard &instanceGuard, bool toggleRequested, QString *refusal)
{
    const auto request = toggleRequested ? InstanceChannel::Request::TogglePanel
                                         : InstanceChannel::Request::ShowPanel;
    const InstanceChannel channel(instanceGuard.socketPath());
    QDeadlineTimer answerDeadline(secondLaunchWaitMs);
    const auto starting = [&instanceGuard] { return instanceGuard.holderIsStarting(); };
    for (;;) {
        switch (instanceGuard.tryLock()) {
        case SingleInstanceGuard::Result::Acquired:
            return Launch::Runs;
        case SingleInstanceGuard::Result::HeldByAnother:
            switch (channel.trySend(request, answerDeadline, starting)) {
            case InstanceChannel::SendResult::Answered:
                return Launch::HandedOver;
            case InstanceChannel::SendResult::NotListening:
                if (starting())
                    answerDeadline = QDeadlineTimer(secondLaunchWaitMs);
                if (!answerDeadline.hasExpired()) {
                    QThread::msleep(50);
                    continue;
                }
                [[fallthrough]];
            case InstanceChannel::SendResult::NoAnswer:
                *refusal
                    = QStringLiteral("Velmora is already running (process %1) but does not "
                                     "answer. End it, or wait for it, and launch Velmora again.")
                          .arg(instanceGuard.holderProcessId());
                break;
            }
            break;
        case SingleInstanceGuard::Result::HistoryInUse:
            *refusal = instanceGuard.problem() + QStringLiteral(".");
            break;
        case SingleInstanceGuard::Result::Unavailable:
            // Two instances on one history would record each copy twice and
            // delete each other's entries: no launch runs without the check.
            *refusal = instanceGuard.problem()
                + QStringLiteral(". Velmora does not start without it, so that two instances "
                                 "never share one history.");
            break;
        }
        std::fprintf(stderr, "velmora: %s\n", qPrintable(*refusal));
        return Launch::Failed;
    }
}

// Why this launch does not run, told in a window as every failed start is
// (a launch from a menu or a key has no terminal to read). It has been
// written to the error output already.
void showRefusal(const QString &refusal)
{
    if (!hasDisplay())
        return;
    quitOnTerminationSignals(); // the session's end closes the window
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Velmora"), refusal, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // the text holds paths
    box.exec();
}

// The same before any application is made: one is made for the window when
// a display can be reached (a display that cannot be leaves the offscreen
// platform, and no window), and the launch ends with status 1.
int refuseToStart(int argc, char *argv[], const QString &refusal)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.contains("offscreen"))
        qputenv("QT_QPA_PLATFORM", platform + ";offscreen");
    QApplication app(argc, argv);
    nameApplication();
    showRefusal(refusal);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // The allocator gives every thread that allocates its own arena, and
    // each arena keeps freed pages of its own: with the worker threads of
    // the history and the images that is megabytes held for nothing. Two
    // arenas are enough for a program whose work is on its main thread.
    mallopt(M_ARENA_MAX, 2);
#endif
    // Before the first category is made and the rules are read.
    keepCopiedTextOutOfLog();
    // The clipboard is watched through X11; under a Wayland session that is
    // XWayland, unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // The options and the single-instance check need no display: a second
    // launch (`velmora --toggle-panel` bound to a key, say) hands its
    // request over and ends before any graphical application is made.
    SingleInstanceGuard instanceGuard;
    std::optional<bool> toggleRequested;
    std::optional<Launch> launch;
    QString refusal;
    {
        // No application object is made here: one made and ended before the
        // graphical one would take Qt Quick's accessibility with it (its
        // clean-up empties the list of accessible-interface factories Qt
        // Quick filled when it loaded), and screen readers would find no
        // window. The lock and the channel need none.
        nameApplication();
        toggleRequested = readTogglePanelOption(nullptr, argc, argv);
        if (toggleRequested)
            launch = claimSingleInstance(instanceGuard, *toggleRequested, &refusal);
    }
    if (launch == Launch::HandedOver)
        return 0;
    if (launch == Launch::Failed)
        return refuseToStart(argc, argv, refusal);

    QApplication app(argc, argv);
    nameApplication();
    if (!launch) {
        // Options of the graphical application (-display, -platform, ...)
        // are known once it has taken them out of the command line.
        toggleRequested = readTogglePanelOption(&app, argc, argv);
        launch = claimSingleInstance(instanceGuard, *toggleRequested, &refusal);
        if (launch == Launch::Failed)
            showRefusal(refusal);
        if (launch != Launch::Runs)
            return launch == Launch::HandedOver ? 0 : 1;
    }
    // This launch is the one instance, and holds the lock until it ends.
    QGuiApplication::setDesktopFileName(BundleInfo::releaseIdentifier());
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();
    ViewHosting::chooseGraphicsBackend();
    ViewHosting::keepQmlDiskCachePrivate(
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
        appDataFolderName(BundleInfo::mainBundleIdentifier()));
    InstanceChannel channel(instanceGuard.socketPath());

    // Other launches are heard from now on; what they ask before this
    // launch has finished is done, in order, once it has.
    AppDelegate *launched = nullptr;
    QList<InstanceChannel::Request> earlyRequests;
    const auto answer = [&launched](InstanceChannel::Request asked) {
        if (asked == InstanceChannel::Request::TogglePanel)
            launched->handleToggleCompactPanel();
        else
            launched->showCompactPanel();
    };
    channel.listen([&](InstanceChannel::Request asked) {
        if (launched)
            answer(asked);
        else
            earlyRequests.append(asked);
    });

    // The display going away ends the program with its store closed.
    DisplayLoss::install(&SqliteDatabase::closeAllForExit);
    installApplicationLook();
    // Before the first text field: none of them may wait on a clipboard
    // owner on this thread.
    const TextInputClipboard textInputClipboard;

    // The first use opens the store; one that cannot be opened ends the
    // program here, before any service starts: logged, shown in a dialog
    // when there is a display (in the language chosen in the preferences),
    // and status 1.
    if (const std::optional<StoreError> error = openSharedModelContainer()) {
        qCCritical(storageLogger()).noquote() << modelContainerFailureMessage(*error);
        if (hasDisplay()) {
            const QString storePath
                = QDir(applicationSupportDirectory()).filePath(QStringLiteral("default.store"));
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Velmora"),
                modelContainerFailureExplanation(*error, storePath), QMessageBox::Ok);
            box.setTextFormat(Qt::PlainText); // the text holds a path
            box.exec();
        }
        return 1;
    }

    int exitCode = 0;
    {
        AppDelegate delegate;
        QTimer::singleShot(0, &delegate, [&] {
            delegate.applicationDidFinishLaunching();
            if (*toggleRequested)
                delegate.showCompactPanel();
            launched = &delegate;
            for (const InstanceChannel::Request asked : std::exchange(earlyRequests, {}))
                answer(asked);
            // Launches waiting on the start are answered from the next turn.
            instanceGuard.markStarted();
        });
        if (!terminationRequested()) {
            DisplayLoss::setEventLoopRunning(true);
            exitCode = app.exec();
            DisplayLoss::setEventLoopRunning(false);
        }
        launched = nullptr;
        exitCode = delegate.finishBeforeExit(exitCode);
    }
    releaseSharedNetworkAccessManager();
    return exitCode;
}
