// Fills a Velmora data folder with text entries for bench/side-by-side-memory:
//
//   sidebyside_fill DATA_FOLDER TEXTS_FILE
//
// TEXTS_FILE holds UTF-8 texts separated by NUL bytes, oldest first. They
// are written through the store's own model context, so the store has the
// layout this build writes; the newest entry is a minute old and the oldest
// about 300 days (the side-by-side script keeps a retention period that
// expires none of them).
#include "BenchHistory.h"
#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: sidebyside_fill DATA_FOLDER TEXTS_FILE\n", stderr);
        return 2;
    }
    QFile file(arguments.at(2));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "sidebyside_fill: cannot read %s\n", qPrintable(arguments.at(2)));
        return 1;
    }
    QList<QByteArray> texts = file.readAll().split('\0');
    if (!texts.isEmpty() && texts.constLast().isEmpty())
        texts.removeLast();

    const QString dataFolder = arguments.at(1);
    QDir().mkpath(dataFolder + QStringLiteral("/Images"));
    auto container = openHistoryContainer(dataFolder);
    if (!container) {
        std::fprintf(stderr, "sidebyside_fill: %s\n", qPrintable(container.error().description()));
        return 1;
    }
    ModelContext &context = (*container)->mainContext();
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 count = texts.size();
    const qint64 spacingSeconds = count > 0 ? qint64(300) * 24 * 3600 / count : 0;
    for (qint64 i = 0; i < count; ++i) {
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        item->setTextContent(QString::fromUtf8(texts.at(i)));
        item->setTextSubType(QStringLiteral("plain"));
        item->setTimestamp(now.addSecs(-60 - (count - 1 - i) * spacingSeconds));
        context.insert(item);
        // Saved in parts: one transaction of 100,000 entries holds them all
        // in memory at once.
        if (i % 5000 == 4999)
            BenchHistory::saveOrStop(context);
    }
    BenchHistory::saveOrStop(context);
    std::printf("%lld entries\n", static_cast<long long>(count));
    return 0;
}
