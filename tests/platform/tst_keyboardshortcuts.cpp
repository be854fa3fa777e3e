/*
 * Drives KeyboardShortcuts with a scripted backend in place of a real key grabber. makePackage()
 * hands the backend over but keeps a raw pointer, so a case can script refusals, read what was
 * registered and fire key releases. init() gives each case a new sandbox and package. Cases enter
 * either through setShortcut() or by writing to the settings and adding a handler with onKeyUp(),
 * which makes the package register what is stored; they then check status, signals, settings and
 * backend against each other. keySymbols() stands apart and checks the mapping from Qt keys to X11
 * symbols.
 */
#include "KeyboardShortcuts.h"
#include "TestSandbox.h"
#include "UserDefaults.h"
#include "X11GlobalShortcuts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

// The shortcut package over a scriptable backend: the stored form, the rule
// against plain keys, refusals, key-up handlers and recording.

namespace {

// Keeps one shortcut per name and answers at once with Registered or Refused, so results can be
// checked straight after a call, without an event loop.
class ScriptedBackend : public KeyboardShortcutBackend
{
public:
    QHash<QString, KeyboardShortcut> registered;
    QList<KeyboardShortcut> refuse;
    bool suspended = false;
    int releaseAllCalls = 0;

    Registration registerShortcut(const QString &name, const KeyboardShortcut &shortcut) override
    {
        // The old binding goes first, even if the new one is then refused. With ctrlAltV bound and
        // ctrlShiftK refused, the name ends up with nothing here, so the package has to register
        // ctrlAltV again to keep the previous shortcut working.
        registered.remove(name);
        if (refuse.contains(shortcut))
            return Registration::Refused;
        registered.insert(name, shortcut);
        return Registration::Registered;
    }
    void unregisterShortcut(const QString &name) override { registered.remove(name); }
    void setSuspended(bool value) override { suspended = value; }
    void releaseAll() override
    {
        ++releaseAllCalls;
        registered.clear();
    }
    // Fires whether or not the name is registered or the backend suspended, so it is the package
    // that must drop releases during recording.
    void release(const QString &name) { Q_EMIT keyReleased(name); }
};

const KeyboardShortcut ctrlAltV(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
const KeyboardShortcut ctrlShiftK(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);

} // namespace

class TestKeyboardShortcuts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    // Not owned: the backend belongs to m_shortcuts, and this pointer is valid only as long as
    // that package lives.
    ScriptedBackend *m_backend = nullptr;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;

    void makePackage()
    {
        auto backend = std::make_unique<ScriptedBackend>();
        // Taken before the move below, which leaves the local pointer empty.
        m_backend = backend.get();
        m_shortcuts = std::make_unique<KeyboardShortcuts>(m_sandbox->defaults(), std::move(backend));
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        makePackage();
    }

    void cleanup()
    {
        // The package works on the sandbox's settings, so it goes first.
        m_shortcuts.reset();
        m_sandbox.reset();
    }

    void storedFormRoundTrips_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QStringList>("storedModifiers");
        QTest::addColumn<QString>("display");

        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier,
                  super = Qt::MetaModifier;
        QTest::newRow("letter") << int(Qt::Key_V) << (ctrl | alt) << "V"
                                << QStringList { "Control", "Alt" } << "Ctrl+Alt+V";
        // Modifiers are flags and carry no order; the stored list and the display text have the
        // fixed order Control, Alt, Shift, Super.
        QTest::newRow("all four modifiers, stored in fixed order")
            << int(Qt::Key_K) << (super | shift | alt | ctrl) << "K"
            << QStringList { "Control", "Alt", "Shift", "Super" } << "Ctrl+Alt+Shift+Super+K";
        QTest::newRow("function key alone") << int(Qt::Key_F12) << 0 << "F12" << QStringList {}
                                            << "F12";
        QTest::newRow("comma") << int(Qt::Key_Comma) << ctrl << "," << QStringList { "Control" }
                               << "Ctrl+,";
        // The key is itself the separator character, so the display text ends in two plus signs.
        QTest::newRow("plus") << int(Qt::Key_Plus) << super << "+" << QStringList { "Super" }
                              << "Super++";
        QTest::newRow("space") << int(Qt::Key_Space) << super << "Space"
                               << QStringList { "Super" } << "Super+Space";
        QTest::newRow("page up") << int(Qt::Key_PageUp) << alt << "PgUp" << QStringList { "Alt" }
                                 << "Alt+PgUp";
        QTest::newRow("latin-1 letter") << int(Qt::Key_Adiaeresis) << ctrl << QString("Ä")
                                        << QStringList { "Control" } << QString("Ctrl+Ä");
        // 'v' is 0x76 while Qt::Key_V is 0x56; the first must be folded into the second for this
        // row to be stored as "V".
        QTest::newRow("lower-case letter is recorded as its key") << int('v') << ctrl << "V"
                                                                  << QStringList { "Control" }
                                                                  << "Ctrl+V";
    }

    void storedFormRoundTrips()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, storedKey);
        QFETCH(QStringList, storedModifiers);
        QFETCH(QString, display);

        // Each row also carries the keypad flag, which tells where a key sits and has no place in
        // the stored list; the checks below expect it gone after reading.
        const KeyboardShortcut shortcut(key, Qt::KeyboardModifiers(modifiers) | Qt::KeypadModifier);
        QCOMPARE(m_shortcuts->setShortcut("toggleCompactPanel", shortcut),
            KeyboardShortcuts::Status::Registered);

        // Read back from the file, as the next launch would.
        UserDefaults &reloaded = m_sandbox->reloadDefaults();
        const QJsonObject stored = reloaded.object("globalShortcut.toggleCompactPanel").toObject();
        QCOMPARE(stored.value("key").toString(), storedKey);
        // Turns the expected strings into a list of variants, so that the comparison covers both
        // content and order.
        QCOMPARE(stored.value("modifiers").toArray().toVariantList(),
            QVariant(storedModifiers).toList());
        KeyboardShortcuts again(reloaded, nullptr);
        const auto read = again.shortcut("toggleCompactPanel");
        QVERIFY(read);
        QCOMPARE(*read, shortcut);
        QCOMPARE(read->modifiers() & Qt::KeypadModifier, Qt::NoModifier);
        QCOMPARE(read->displayText(), display);
    }

    void unusableStoredValuesReadAsNone_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("text") << QByteArray(R"("Ctrl+Alt+V")");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("no key") << QByteArray(R"({"modifiers":["Control"]})");
        QTest::newRow("empty key") << QByteArray(R"({"key":"","modifiers":["Control"]})");
        // This text and the next row's are valid key sequences in Qt, one with a modifier and one
        // with two chords, so the reader has to insist on a single bare key.
        QTest::newRow("key with a modifier in it") << QByteArray(R"({"key":"Ctrl+V","modifiers":[]})");
        QTest::newRow("two keys") << QByteArray(R"({"key":"V, W","modifiers":["Control"]})");
        QTest::newRow("a modifier as the key") << QByteArray(R"({"key":"Shift","modifiers":["Control"]})");
        QTest::newRow("unknown modifier") << QByteArray(R"({"key":"V","modifiers":["Hyper"]})");
        QTest::newRow("modifiers not a list") << QByteArray(R"({"key":"V","modifiers":"Control"})");
        QTest::newRow("key not text") << QByteArray(R"({"key":86,"modifiers":["Control"]})");
    }

    void unusableStoredValuesReadAsNone()
    {
        QFETCH(QByteArray, json);
        // QJsonDocument holds an array or an object, so a bare text or null is wrapped first: null
        // becomes [null], and at(0) takes it out again.
        const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().at(0);
        // Goes around setShortcut(), so the check falls to the reading side.
        m_sandbox->defaults().setValue("globalShortcut.toggleCompactPanel", value);
        QVERIFY(!m_shortcuts->shortcut("toggleCompactPanel"));
        QCOMPARE(m_shortcuts->status("toggleCompactPanel"), KeyboardShortcuts::Status::NoShortcut);
    }

    // Control, Alt or Super makes a key acceptable; Shift does not, since Shift+A is ordinary
    // typing. Function keys need no modifier. A modifier as the key itself is turned down even
    // with its own flag set, as in the last row.
    void plainKeysAreNotTaken_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("letter") << int(Qt::Key_A) << 0 << false;
        QTest::newRow("shift+letter") << int(Qt::Key_A) << int(Qt::ShiftModifier) << false;
        QTest::newRow("space") << int(Qt::Key_Space) << 0 << false;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << false;
        QTest::newRow("ctrl+letter") << int(Qt::Key_A) << int(Qt::ControlModifier) << true;
        QTest::newRow("alt+digit") << int(Qt::Key_1) << int(Qt::AltModifier) << true;
        QTest::newRow("super+letter") << int(Qt::Key_A) << int(Qt::MetaModifier) << true;
        QTest::newRow("F5 alone") << int(Qt::Key_F5) << 0 << true;
        QTest::newRow("shift+F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << true;
        QTest::newRow("a modifier key") << int(Qt::Key_Control) << int(Qt::ControlModifier) << false;
    }

    void plainKeysAreNotTaken()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, allowed);
        const KeyboardShortcut shortcut(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(shortcut.isAllowedAsGlobalShortcut(), allowed);
        // The rule and the setter must agree: a disallowed key such as Shift+A returns NotAllowed
        // and leaves neither a stored value nor a registration, while an allowed one has both.
        const auto status = m_shortcuts->setShortcut("toggleCompactPanel", shortcut);
        QCOMPARE(status == KeyboardShortcuts::Status::NotAllowed, !allowed);
        QCOMPARE(m_shortcuts->hasShortcut("toggleCompactPanel"), allowed);
        QCOMPARE(m_backend->registered.contains("toggleCompactPanel"), allowed);
    }

    void plainKeyStoredByHandIsNotRegistered()
    {
        m_sandbox->defaults().setValue("globalShortcut.toggleCompactPanel",
            QJsonObject { { "key", "A" }, { "modifiers", QJsonArray {} } });
        QSignalSpy failed(m_shortcuts.get(), &KeyboardShortcuts::registrationFailed);
        // Adding a handler is what makes the package register the stored shortcut, so the handler
        // body can be empty. The spy has to exist first because the signal comes during this call.
        m_shortcuts->onKeyUp("toggleCompactPanel", this, [] {});
        QVERIFY(m_backend->registered.isEmpty());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(m_shortcuts->status("toggleCompactPanel"), KeyboardShortcuts::Status::NotAllowed);
    }

    void refusedCombinationKeepsThePreviousShortcut()
    {
        QCOMPARE(m_shortcuts->setShortcut("toggleCompactPanel", ctrlAltV),
            KeyboardShortcuts::Status::Registered);
        m_backend->refuse.append(ctrlShiftK);
        QSignalSpy failed(m_shortcuts.get(), &KeyboardShortcuts::registrationFailed);
        QSignalSpy changed(m_shortcuts.get(), &KeyboardShortcuts::shortcutChanged);

        QCOMPARE(m_shortcuts->setShortcut("toggleCompactPanel", ctrlShiftK),
            KeyboardShortcuts::Status::Refused);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(1).value<KeyboardShortcuts::Status>(),
            KeyboardShortcuts::Status::Refused);
        // No change is announced: seen from outside, the shortcut is still ctrlAltV.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(*m_shortcuts->shortcut("toggleCompactPanel"), ctrlAltV);
        QCOMPARE(m_backend->registered.value("toggleCompactPanel"), ctrlAltV);
        QCOMPARE(m_shortcuts->status("toggleCompactPanel"), KeyboardShortcuts::Status::Registered);
    }

    // A refusal in setShortcut() falls back to the earlier shortcut. A stored one has nothing to
    // fall back to, so it is kept and reported as Refused.
    void storedCombinationRefusedAtStartIsReported()
    {
        m_sandbox->defaults().setValue("globalShortcut.toggleCompactPanel", ctrlAltV.toJson());
        m_backend->refuse.append(ctrlAltV);
        QSignalSpy failed(m_shortcuts.get(), &KeyboardShortcuts::registrationFailed);
        m_shortcuts->onKeyUp("toggleCompactPanel", this, [] {});
        QCOMPARE(failed.count(), 1);
        QCOMPARE(m_shortcuts->status("toggleCompactPanel"), KeyboardShortcuts::Status::Refused);
        // The user's choice stays recorded; the next launch tries again.
        QVERIFY(m_shortcuts->hasShortcut("toggleCompactPanel"));
    }

    // A null backend is accepted. The outcome differs from a refusal in that the new shortcut is
    // stored all the same.
    void withoutBackendEveryShortcutIsUnavailable()
    {
        KeyboardShortcuts none(m_sandbox->defaults(), nullptr);
        QSignalSpy failed(&none, &KeyboardShortcuts::registrationFailed);
        QCOMPARE(none.setShortcut("toggleCompactPanel", ctrlAltV), KeyboardShortcuts::Status::Unavailable);
        QCOMPARE(failed.count(), 1);
        // Stored anyway: the user may bind the command in the desktop instead.
        QVERIFY(none.hasShortcut("toggleCompactPanel"));
        QCOMPARE(none.status("toggleCompactPanel"), KeyboardShortcuts::Status::Unavailable);
    }

    void resetRemovesTheStoredShortcut()
    {
        m_shortcuts->setShortcut("toggleCompactPanel", ctrlAltV);
        m_shortcuts->setShortcut("other", ctrlShiftK);
        // Created after both shortcuts are set, so it counts the reset alone.
        QSignalSpy changed(m_shortcuts.get(), &KeyboardShortcuts::shortcutChanged);
        m_shortcuts->reset({ "toggleCompactPanel" });
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_shortcuts->hasShortcut("toggleCompactPanel"));
        QVERIFY(!m_sandbox->defaults().contains("globalShortcut.toggleCompactPanel"));
        QVERIFY(!m_backend->registered.contains("toggleCompactPanel"));
        QVERIFY(m_shortcuts->hasShortcut("other"));
        QCOMPARE(m_shortcuts->status("toggleCompactPanel"), KeyboardShortcuts::Status::NoShortcut);
        // Resetting a name without a shortcut changes nothing.
        m_shortcuts->reset({ "toggleCompactPanel" });
        QCOMPARE(changed.count(), 1);
    }

    void keyUpHandlersRunPerName()
    {
        m_shortcuts->setShortcut("toggleCompactPanel", ctrlAltV);
        int toggles = 0, others = 0;
        m_shortcuts->onKeyUp("toggleCompactPanel", this, [&] { ++toggles; });
        // This name has a handler but no shortcut; its count shows that releases are matched by
        // name.
        m_shortcuts->onKeyUp("other", this, [&] { ++others; });
        m_backend->release("toggleCompactPanel");
        m_backend->release("toggleCompactPanel");
        QCOMPARE(toggles, 2);
        QCOMPARE(others, 0);

        auto *context = new QObject;
        int late = 0;
        // The handler lives only as long as its context object: once that is deleted, the next
        // release raises toggles to 3 and leaves late at 0.
        m_shortcuts->onKeyUp("toggleCompactPanel", context, [&] { ++late; });
        delete context;
        m_backend->release("toggleCompactPanel");
        QCOMPARE(toggles, 3);
        QCOMPARE(late, 0);
    }

    void recordingSuspendsTheShortcuts()
    {
        m_shortcuts->setShortcut("toggleCompactPanel", ctrlAltV);
        int toggles = 0;
        m_shortcuts->onKeyUp("toggleCompactPanel", this, [&] { ++toggles; });
        // Recordings nest. The depth goes 1, 2, then 1 and 0, and the shortcuts resume only at 0.
        // The extra endRecording() must not take it to -1, or a later recording would start from
        // the wrong depth.
        m_shortcuts->beginRecording();
        m_shortcuts->beginRecording();
        QVERIFY(m_backend->suspended);
        m_backend->release("toggleCompactPanel");
        QCOMPARE(toggles, 0);
        m_shortcuts->endRecording();
        QVERIFY(m_backend->suspended);
        m_shortcuts->endRecording();
        QVERIFY(!m_backend->suspended);
        m_shortcuts->endRecording(); // unbalanced: ignored
        QVERIFY(!m_backend->suspended);
        m_backend->release("toggleCompactPanel");
        QCOMPARE(toggles, 1);
    }

    void keySymbols_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("keysym");
        // Letters map to their lower-case symbol: Qt::Key_V is 0x56 and gives 0x76.
        QTest::newRow("letter, lower case") << int(Qt::Key_V) << 0x76u;
        QTest::newRow("digit") << int(Qt::Key_1) << 0x31u;
        QTest::newRow("comma") << int(Qt::Key_Comma) << 0x2cu;
        QTest::newRow("F1") << int(Qt::Key_F1) << 0xffbeu;
        QTest::newRow("F12") << int(Qt::Key_F12) << 0xffc9u;
        QTest::newRow("space") << int(Qt::Key_Space) << 0x20u;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 0xff56u;
        QTest::newRow("delete") << int(Qt::Key_Delete) << 0xffffu;
        QTest::newRow("a with diaeresis, lower case") << int(Qt::Key_Adiaeresis) << 0xe4u;
        // Beyond Latin-1 the symbol is 0x01000000 plus the code point, again in lower case: 0x42f
        // becomes 0x44f, which gives 0x0100044f. A key without a symbol gives 0, as in the next
        // row.
        QTest::newRow("cyrillic, unicode key symbol") << 0x42f << 0x0100044fu;
        QTest::newRow("unknown") << int(Qt::Key_unknown) << 0u;
    }

    void keySymbols()
    {
        QFETCH(int, key);
        QFETCH(uint, keysym);
        QCOMPARE(X11GlobalShortcuts::keysymForKey(key), keysym);
    }
};

QTEST_MAIN(TestKeyboardShortcuts)
#include "tst_keyboardshortcuts.moc"
