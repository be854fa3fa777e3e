#pragma once

#include "AppHome.h"
#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QtTest>
#include <memory>

// The real application run in an AppHome, watched through its store: the
// launch, the waits on what it records, its end and a read of what it kept.
namespace AppRun {

inline constexpr int captureTimeoutMs = 20000;

// Starts `program` in `home`, its errors on the test's output; false when it
// cannot start (the reason is in `process.errorString()`).
[[nodiscard]] inline bool launch(QProcess &process, const AppHome &home, const QString &program,
    const QStringList &arguments = {})
{
    process.setProcessEnvironment(home.environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForStarted();
}

[[nodiscard]] inline QString entriesNow(const AppHome &home)
{
    return QStringLiteral("entries now: %1").arg(home.entryCount());
}

// Whether the store reaches `count` entries in time (the event loop runs
// meanwhile, so this process can serve its clipboard contents).
[[nodiscard]] inline bool recorded(
    const AppHome &home, qint64 count, int timeoutMs = captureTimeoutMs)
{
    return QTest::qWaitFor([&] { return home.entryCount() == count; }, timeoutMs);
}

// Whether the store still holds `count` entries after `waitMs` (several polls).
[[nodiscard]] inline bool stayedAt(const AppHome &home, qint64 count, int waitMs)
{
    QTest::qWait(waitMs);
    return home.entryCount() == count;
}

// Ends a process a test left running: asked to end, killed after 10 s.
inline void end(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }
}

// Takes the clipboard back from the last background xclip, so it ends.
inline void releaseClipboard()
{
    if (QGuiApplication::clipboard()) {
        QGuiApplication::clipboard()->setText(QString());
        QGuiApplication::clipboard()->clear();
    }
}

// What the application stored, oldest first, read once it has ended.
struct Stored
{
    std::unique_ptr<ModelContainer> container;
    QList<ClipboardItemEntity *> items;
    bool read = false;
    QString error; // why it could not be read
};

[[nodiscard]] inline Stored storedEntries(const AppHome &home)
{
    Stored stored;
    ModelConfiguration configuration = ModelConfiguration::atPath(home.storePath());
    configuration.allowsSave = false;
    auto container = ModelContainer::create(historySchema(), configuration);
    if (!container.hasValue()) {
        stored.error = container.error().localizedDescription();
        return stored;
    }
    stored.container = std::move(*container);
    FetchDescriptor<ClipboardItemEntity> everything;
    everything.sortBy = { { "timestamp", Qt::AscendingOrder } };
    const auto fetched = stored.container->mainContext().fetch(everything);
    if (!fetched.hasValue()) {
        stored.error = QStringLiteral("the entries could not be fetched");
        return stored;
    }
    stored.items = fetched.value();
    stored.read = true;
    return stored;
}

} // namespace AppRun
