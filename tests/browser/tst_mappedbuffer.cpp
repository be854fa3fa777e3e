// The bytes of the history index's texts in a mapped file: whatever grows,
// moves or falls back to the heap, the bytes read back are the bytes
// appended.
#include "MappedBuffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    }
};

QTEST_GUILESS_MAIN(MappedBufferTest)
#include "tst_mappedbuffer.moc"
