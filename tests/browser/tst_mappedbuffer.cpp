// The bytes of the history index's texts in a mapped file: whatever grows,
// moves or falls back to the heap, the bytes read back are the bytes
// appended.
#include "MappedBuffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <thread>

namespace {

// Appends `count` pieces of varied length, so the buffer grows several
// times; returns what was appended.
QByteArray fill(MappedBuffer &buffer, int count)
{
    QByteArray expected;
    for (int i = 0; i < count; ++i) {
        const QByteArray piece = QByteArray::number(i).repeated(1 + i % 97) + '\0';
        buffer.append(piece.constData(), size_t(piece.size()));
        expected += piece;
    }
    return expected;
}

// The page faults this thread takes reading every byte of the buffer.
long faultsReading(const MappedBuffer &buffer)
{
    rusage before {};
    getrusage(RUSAGE_THREAD, &before);
    unsigned sum = 0;
    for (size_t i = 0; i < buffer.size(); i += 512)
        sum += static_cast<unsigned char>(buffer.data()[i]);
    rusage after {};
    getrusage(RUSAGE_THREAD, &after);
    // Kept, so the reads cannot be left out.
    [[maybe_unused]] volatile unsigned read = sum;
    return (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
}

QByteArray contents(const MappedBuffer &buffer)
{
    return QByteArray(buffer.data(), qsizetype(buffer.size()));
}

} // namespace

class MappedBufferTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytesSurviveGrowthAndMoves_data()
    {
        QTest::addColumn<bool>("inFolder");
        QTest::newRow("mapped file") << true;
        QTest::newRow("heap") << false;
    }
    void bytesSurviveGrowthAndMoves()
    {
        QFETCH(bool, inFolder);
        QTemporaryDir dir;
        MappedBuffer buffer(inFolder ? dir.path() : QString());
        const QByteArray expected = fill(buffer, 40'000); // several megabytes
        QCOMPARE(buffer.isMapped(), inFolder);
        QCOMPARE(buffer.heapBytes() == 0, inFolder);
        QCOMPARE(contents(buffer), expected);
        // Pages taken out of memory come back from the file; heap bytes are
        // never touched.
        buffer.dropResidentPages();
        QCOMPARE(contents(buffer), expected);
        const QByteArray more = fill(buffer, 3'000);
        buffer.dropResidentPages();
        QCOMPARE(contents(buffer), expected + more);
        const QByteArray all = expected + more;
        // The file has no name: nothing is left in the folder.
        QVERIFY(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());

        MappedBuffer moved(std::move(buffer));
        QCOMPARE(contents(moved), all);
        QCOMPARE(buffer.size(), size_t(0));
        MappedBuffer assigned(dir.path());
        assigned = std::move(moved);
        QCOMPARE(contents(assigned), all);
        assigned.clear();
        QVERIFY(assigned.isEmpty());
        QCOMPARE(contents(assigned), QByteArray());
    }

    // A folder where no file can be made (gone, or not writable): the bytes
    // are kept on the heap instead, and read back the same.
    void folderWithoutFilesKeepsBytesOnTheHeap()
    {
        QTemporaryDir dir;
        MappedBuffer buffer(dir.filePath(QStringLiteral("missing")));
        const QByteArray expected = fill(buffer, 5'000);
        QVERIFY(!buffer.isMapped());
        QVERIFY(buffer.heapBytes() >= buffer.size());
        QCOMPARE(contents(buffer), expected);
        // No pages to bring in; asking is harmless.
        QCOMPARE(buffer.mappedPages().length(), size_t(0));
        buffer.mappedPages().bringIn();
        QCOMPARE(contents(buffer), expected);
    }

    // Pages dropped from memory and brought back in (on another thread, as
    // the index does when a window opens) are read without a page fault;
    // dropped and not brought in, the same read faults them back.
    void pagesBroughtInAreReadWithoutFaults()
    {
        QTemporaryDir dir;
        MappedBuffer buffer(dir.path());
        const QByteArray expected = fill(buffer, 40'000);
        QVERIFY(buffer.isMapped());
        QVERIFY(buffer.mappedPages().length() >= buffer.size());

        buffer.dropResidentPages();
        QVERIFY(faultsReading(buffer) > 0);

        buffer.dropResidentPages();
        std::thread([pages = buffer.mappedPages()] { pages.bringIn(); }).join();
        QCOMPARE(faultsReading(buffer), 0);
        QCOMPARE(contents(buffer), expected);

        // Pages of a buffer that has moved on since are no harm.
        const MappedBuffer::Pages stale = buffer.mappedPages();
        buffer.clear();
        stale.bringIn();
        QVERIFY(buffer.isEmpty());
    }
};

QTEST_GUILESS_MAIN(MappedBufferTest)
#include "tst_mappedbuffer.moc"
