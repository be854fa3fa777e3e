/*
 * Compares the translation keys found in the sources with the translation tables, both as .ts
 * files and in compiled form. initTestCase() runs first and fills two maps: the keys with the
 * files that use them, and one parsed table per language. The tests after it work from these maps,
 * and the compiled tables are loaded from the resources by a QTranslator. Most checks gather their
 * findings in a list and fail once at the end, so one run names all the gaps.
 */
#include <QDirIterator>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>
#include <map>
#include <set>

// Every key that the sources look up exists, translated, in all six tables,
// and the compiled tables serve it. New keys added anywhere under src/ are
// picked up without changing this test.
class TestTranslations : public QObject
{
    Q_OBJECT

private:
    // One entry of a table. It counts as finished only if its translation element has no type
    // attribute.
    struct Message
    {
        QString translation;
        bool finished = true;
    };
    using Table = std::map<QString, Message>;

    // Each code stands for app_<code>.ts in the source tree and app_<code>.qm in the resources, so
    // a code added here needs both files.
    const QStringList m_languages { "en", "ko", "ja", "es", "de", "fr" };
    std::map<QString, QStringList> m_usedKeys; // key -> files using it
    // Language code first, then message id.
    std::map<QString, Table> m_tables;

    // Reads the file as a stream and carries the id from a message element to the translation
    // element inside it. On failure *error is set and the entries read so far are returned; on
    // success *error is left untouched, so the caller passes in an empty string.
    static Table readTable(const QString &path, QString *error)
    {
        Table table;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = path + ": " + file.errorString();
            return table;
        }
        QXmlStreamReader xml(&file);
        QString id;
        // atEnd() is also true after a parse error, so broken XML ends the loop and is reported by
        // the hasError() check below.
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("message")) {
                // A message without an id yields an empty string here, and its translation is then
                // skipped.
                id = xml.attributes().value("id").toString();
            } else if (xml.name() == QLatin1String("translation") && !id.isEmpty()) {
                const QString type = xml.attributes().value("type").toString();
                Message message;
                // Any type, such as "unfinished" or "vanished", marks a text that is not ready for
                // use.
                message.finished = type.isEmpty();
                // Nested elements, such as plural forms, contribute their text instead of raising
                // an error. The call moves the reader to the closing tag, so the attributes had to
                // be read before it.
                message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // If an id occurs twice, the later entry replaces the earlier one.
                table[id] = message;
                id.clear();
            }
        }
        if (xml.hasError())
            *error = path + ": " + xml.errorString();
        return table;
    }

    // The result is a set, so order and repetition do not count: "%2 of %1, %1" gives {%1, %2}.
    // All digits are taken, so %10 is one placeholder and not %1 followed by a zero.
    static std::set<QString> placeholders(const QString &text)
    {
        static const QRegularExpression pattern(QStringLiteral("%\\d+"));
        std::set<QString> found;
        for (auto it = pattern.globalMatch(text); it.hasNext();)
            found.insert(it.next().captured());
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // localizedText("key"), localizedFormat("key", ...), qsTrId("key"),
        // qtTrId("key") and QT_TRID_NOOP("key"), with or without a string
        // wrapper around the literal.
        static const QRegularExpression call(QStringLiteral(
            "\\b(?:localizedText|localizedFormat|qsTrId|qtTrId|QT_TRID_NOOP)\\s*\\(\\s*"
            "(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString)\\s*\\(\\s*|u)?"
            "\"([A-Za-z0-9_.]+)\""));
        // The macro must expand to a quoted string, since it is joined with the literal next to
        // it.
        const QString sourceRoot = QStringLiteral(VELMORA_SOURCE_DIR "/src");
        QDirIterator it(sourceRoot, { "*.cpp", "*.h", "*.qml", "*.js", "*.mjs" }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            // The file is searched as one text, so a call split over several lines is found too. A
            // key that reaches the call through a variable is not, because the pattern needs a
            // literal.
            const QString text = QString::fromUtf8(file.readAll());
            // For localizedText(QStringLiteral("a.b")) the captured key is a.b. A file is listed
            // once per call, so it can occur several times under one key.
            for (auto match = call.globalMatch(text); match.hasNext();)
                m_usedKeys[match.next().captured(1)].append(
                    QDir(sourceRoot).relativeFilePath(path));
        }

        for (const QString &language : m_languages) {
            QString error;
            m_tables[language]
                = readTable(QStringLiteral(VELMORA_SOURCE_DIR "/resources/translations/app_%1.ts")
                                .arg(language),
                    &error);
            // A failure in initTestCase() keeps Qt Test from running the other tests, so none of
            // them works on a half-read table.
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    // Guards the tests that loop over m_usedKeys: with an empty map they would pass without
    // checking anything.
    void scannerFindsKeysInEveryForm()
    {
        // Keys the application core looks up in different ways; if these are
        // not found the scanner is broken, not the tables.
        for (const char *key : { "settings_retention_days_format", "settings_retention_days_30",
                 "settings_language_german" })
            QVERIFY2(m_usedKeys.count(QString::fromLatin1(key)), key);
    }

    void everyUsedKeyIsTranslatedInEveryTable()
    {
        QStringList problems;
        for (const auto &[key, files] : m_usedKeys) {
            for (const QString &language : m_languages) {
                const Table &table = m_tables[language];
                // find() rather than [], which would insert an empty entry for a missing key.
                const auto found = table.find(key);
                if (found == table.end())
                    problems << QStringLiteral("%1: missing in app_%2.ts (used in %3)")
                                    .arg(key, language, files.join(", "));
                else if (!found->second.finished || found->second.translation.trimmed().isEmpty())
                    problems
                        << QStringLiteral("%1: not translated in app_%2.ts").arg(key, language);
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join('\n')));
    }

    void compiledTablesServeEveryUsedKey()
    {
        QStringList problems;
        for (const QString &language : m_languages) {
            QTranslator translator;
            // The translator is asked directly and never installed. If a table cannot be loaded,
            // that is noted once instead of once per key.
            if (!translator.load(QStringLiteral(":/i18n/app_%1.qm").arg(language))) {
                problems << QStringLiteral("app_%1.qm is not in the resources").arg(language);
                continue;
            }
            for (const auto &[key, files] : m_usedKeys) {
                Q_UNUSED(files);
                // Id-based texts are stored without a context, hence the nullptr. An empty result
                // means that the table has no text for the key.
                if (translator.translate(nullptr, key.toUtf8().constData()).isEmpty())
                    problems << QStringLiteral("%1: no text in app_%2.qm").arg(key, language);
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join('\n')));
    }

    // Texts that are real sentences must read in the chosen language, and a
    // caption must say what its setting does: the self-copy setting drops
    // copies made while a Velmora window is in front (copy-back from the
    // history is never recorded, whatever the setting).
    void captionsAreTranslatedAndTrue()
    {
        QStringList problems;
        for (const QString key :
            { "about_copyright", "settings_ignore_self_copied_items_description" }) {
            // A copy left untranslated is recognised by being identical to the English text.
            const QString english = m_tables["en"][key].translation;
            for (const QString &language : m_languages) {
                if (language != "en" && m_tables[language][key].translation == english)
                    problems
                        << QStringLiteral("%1 in app_%2.ts is still English").arg(key, language);
            }
        }
        const QString caption
            = m_tables["en"]["settings_ignore_self_copied_items_description"].translation;
        if (caption.contains("copied back") || !caption.contains("in front"))
            problems << QStringLiteral("self-copy caption: \"%1\"").arg(caption);
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join('\n')));
    }

    // A translation must use the same values as the English text: one that
    // drops a placeholder loses information, one that adds one shows "%3".
    void placeholdersAgreeWithEnglish()
    {
        QStringList problems;
        // Goes through all English entries, including those the sources do not use.
        for (const auto &[key, english] : m_tables["en"]) {
            const std::set<QString> expected = placeholders(english.translation);
            for (const QString &language : m_languages) {
                const Table &table = m_tables[language];
                const auto found = table.find(key);
                // Keys absent from a table are passed over, as this test is only about
                // placeholders. "%2 / %1" agrees with an English "%1 of %2", while "%1" alone is
                // reported. The four values go into one arg() call, so placeholders inside the
                // quoted texts are not filled in turn.
                if (found != table.end() && placeholders(found->second.translation) != expected)
                    problems << QStringLiteral("%1 in app_%2.ts: \"%3\" vs English \"%4\"")
                                    .arg(key, language, found->second.translation,
                                        english.translation);
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
