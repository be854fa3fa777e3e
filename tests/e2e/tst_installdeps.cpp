// scripts/install-deps on a machine where another package manager is busy:
// it says that it waits, waits for the lock to be let go instead of failing,
// and has apt-get wait on its own locks too. apt-get, dpkg-query and sudo
// are stand-ins that record what they were asked; nothing is installed.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/file.h>

namespace {

bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class InstallDepsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_lockPath;
    QString m_aptLog;

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(
            QStringLiteral("PATH"), m_dir.filePath(QStringLiteral("bin")) + ":/usr/bin:/bin");
        env.insert(QStringLiteral("INSTALL_DEPS_LOCK_FILES"), m_lockPath);
        // Far longer than the 20 s and 30 s waits below, and the same 600 is looked for in the
        // apt-get arguments.
        env.insert(QStringLiteral("INSTALL_DEPS_LOCK_TIMEOUT_S"), QStringLiteral("600"));
        return env;
    }

    // One string per apt-get call, its arguments joined by spaces. A log that does not exist means
    // that no call was made, hence the empty list.
    [[nodiscard]] QStringList aptCalls() const
    {
        QFile log(m_aptLog);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        m_aptLog = m_dir.filePath(QStringLiteral("apt-get.log"));
        m_lockPath = m_dir.filePath(QStringLiteral("lock-frontend"));
        QFile lock(m_lockPath);
        // Opening for writing creates the empty lock file, so it exists before the first script
        // run.
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Every package reads as missing, so the script goes on to apt-get.
        QVERIFY(writeScript(bin + QStringLiteral("/dpkg-query"), "exit 1\n"));
        // "$*" puts all arguments of a call on one line, and >> appends, so that two calls leave
        // two lines in the order they were made.
        QVERIFY(writeScript(bin + QStringLiteral("/apt-get"),
            "echo \"$*\" >> '" + QFile::encodeName(m_aptLog) + "'\n"));
        QVERIFY(writeScript(bin + QStringLiteral("/sudo"), "exec \"$@\"\n"));
    }

    // Runs before each test. As the log is only appended to, a second test would otherwise count 4
    // calls instead of 2.
    void init() { QFile::remove(m_aptLog); }

    void waitsForTheLockAndSaysSo()
    {
        QFile lock(m_lockPath);
        QVERIFY(lock.open(QIODevice::ReadWrite));
        // The lock belongs to this open file, so `lock` has to stay open until the explicit
        // unlock; closing it would let the script go on early.
        QCOMPARE(::flock(lock.handle(), LOCK_EX), 0);

        QProcess script;
        script.setProcessEnvironment(environment());
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/install-deps"), {});
        QVERIFY(script.waitForStarted());
        QString output;
        // The condition is evaluated again and again, and each readAll() returns only what is new.
        // Adding it to `output` finds the word even when it arrives in two pieces, and keeps the
        // text for later messages.
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += QString::fromUtf8(script.readAll())).contains(QStringLiteral("waiting")),
            20000);
        QVERIFY2(output.contains(m_lockPath), qPrintable(output));
        // With the lock still held, the script must be neither finished nor past the point where
        // it calls apt-get.
        QVERIFY(script.state() == QProcess::Running);
        QVERIFY(aptCalls().isEmpty());

        QCOMPARE(::flock(lock.handle(), LOCK_UN), 0);
        QVERIFY(script.waitForFinished(30000));
        output += QString::fromUtf8(script.readAll());
        // The exit code means something only after a normal exit, so both are checked.
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
            qPrintable(output));
        const QStringList calls = aptCalls();
        QCOMPARE(calls.size(), 2);
        // The leading space requires something before the command: "-o DPkg::Lock::Timeout=600
        // update -qq" passes here and in the loop below.
        QVERIFY(calls.at(0).endsWith(QStringLiteral(" update -qq")));
        QVERIFY(calls.at(1).contains(QStringLiteral(" install ")));
        for (const QString &call : calls)
            QVERIFY2(
                call.startsWith(QStringLiteral("-o DPkg::Lock::Timeout=600 ")), qPrintable(call));
    }

    // Nobody holds the lock here, so the same two calls must come without any word of waiting.
    void freeLockGoesStraightOn()
    {
        QProcess script;
        script.setProcessEnvironment(environment());
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/install-deps"), {});
        QVERIFY(script.waitForFinished(30000));
        const QString output = QString::fromUtf8(script.readAll());
        QCOMPARE(script.exitCode(), 0);
        QVERIFY2(!output.contains(QStringLiteral("waiting")), qPrintable(output));
        QCOMPARE(aptCalls().size(), 2);
    }
};

QTEST_GUILESS_MAIN(InstallDepsTest)
#include "tst_installdeps.moc"
