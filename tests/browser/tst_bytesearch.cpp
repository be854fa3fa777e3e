// The byte search the history index scans its texts with: the first
// occurrence, as a plain search finds it, wherever the text's vector blocks
// begin and end.
#include "ByteSearch.h"

#include <QTest>
#include <string>
#include <string_view>

namespace {

// The expected answer: the standard library's search.
qsizetype expected(std::string_view text, std::string_view needle)
{
    const auto at = text.find(needle);
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

qsizetype found(std::string_view text, std::string_view needle)
{
    const char *hit = findBytes(text.data(), text.size(), needle.data(), needle.size());
    return hit ? qsizetype(hit - text.data()) : -1;
}

} // namespace

class ByteSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cases_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<int>("at");
        const QByteArray pad(100, 'x');
        QTest::newRow("empty needle") << QByteArray("abc") << QByteArray() << 0;
        QTest::newRow("empty text") << QByteArray() << QByteArray("a") << -1;
        QTest::newRow("needle longer than text") << QByteArray("ab") << QByteArray("abc") << -1;
        QTest::newRow("one byte") << (pad + "q") << QByteArray("q") << 100;
        QTest::newRow("whole text") << QByteArray("meeting") << QByteArray("meeting") << 0;
        QTest::newRow("first of several") << (pad + "tomo tomorrow") << QByteArray("tomo") << 100;
        // First and last bytes match, the middle does not.
        QTest::newRow("ends alike, middle differs")
            << (pad + "mxxxxxg meeting") << QByteArray("meeting") << 108;
        QTest::newRow("at the very end") << (pad + pad + "end") << QByteArray("end") << 200;
        QTest::newRow("cut off by the end") << (pad + "meetin") << QByteArray("meeting") << -1;
        QTest::newRow("across a separator")
            << (pad + QByteArray("meet\0ing", 8)) << QByteArray("meeting") << -1;
        QTest::newRow("high bytes")
            << (pad + "caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9") << QByteArray("\xc3\xa9sum") << 107;
        QTest::newRow("absent") << (pad + pad) << QByteArray("xy") << -1;
    }

    void cases()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, needle);
        QFETCH(int, at);
        QCOMPARE(found(std::string_view(text.constData(), size_t(text.size())),
                     std::string_view(needle.constData(), size_t(needle.size()))),
            at);
    }

    // Every start and length of a needle in texts of every length around
    // the block sizes, against the standard search.
    void everyPlacement()
    {
        std::string text;
        for (int i = 0; i < 150; ++i)
            text += char('a' + (i * 7) % 5); // repeating, so partial matches abound
        for (size_t length = 0; length <= text.size(); ++length) {
            const std::string_view haystack(text.data(), length);
            for (size_t start = 0; start < 80 && start < text.size(); start += 3) {
                for (size_t size = 1; size <= 40 && start + size <= text.size();
                     size += 1 + size / 4) {
                    std::string needle = text.substr(start, size);
                    if (found(haystack, needle) != expected(haystack, needle))
                        QFAIL(qPrintable(QStringLiteral("length %1, needle at %2 of %3 bytes")
                                             .arg(length)
                                             .arg(start)
                                             .arg(size)));
                    needle.back() = 'z'; // found nowhere
                    if (found(haystack, needle) != -1)
                        QFAIL(qPrintable(
                            QStringLiteral("absent needle found, length %1").arg(length)));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(ByteSearchTest)
#include "tst_bytesearch.moc"
