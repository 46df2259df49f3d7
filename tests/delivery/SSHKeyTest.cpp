#include "delivery/SSHKey.h"
#include "platform/ProcessRunner.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <thread>

namespace {
CommandResult keygen(const QStringList& args)
{
    return ProcessRunner::run(QStringLiteral("/usr/bin/ssh-keygen"), args, std::nullopt, 20);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

class SSHKeyTest : public QObject {
    Q_OBJECT

    TempDataDir data;

    QString freshKeyPath(const QString& name)
    {
        const QString dir = data.file(name);
        QDir().mkpath(dir);
        return dir + QStringLiteral("/id_ed25519");
    }

private Q_SLOTS:
    void comment_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "build-box_2.lan" << "tarnel@build-box_2.lan";
        QTest::newRow("runs and ends") << "--a!!b--" << "tarnel@a-b";
        QTest::newRow("chinese only") << "我的电脑" << "tarnel@mac";
        QTest::newRow("chinese inside") << "王的pc机2" << "tarnel@pc-2";
        QTest::newRow("cut to 40") << QString(50, QLatin1Char('x')) << "tarnel@" + QString(40, QLatin1Char('x'));
        QTest::newRow("cut after trimming") << "-" + QString(39, QLatin1Char('y')) + "!z"
                                            << "tarnel@" + QString(39, QLatin1Char('y')) + "-";
        QTest::newRow("no line breaks") << "a\nHost evil" << "tarnel@a-Host-evil";
    }
    void comment()
    {
        QFETCH(QString, machine);
        QFETCH(QString, expected);
        QCOMPARE(SSHKey::comment(machine), expected);
    }

    void opensshReadsOurKey()
    {
        const QString path = freshKeyPath(QStringLiteral("readback"));
        const QString comment = SSHKey::comment(QStringLiteral("test-host"));
        const auto ensured = SSHKey::ensure(path, comment);
        QVERIFY2(ensured.ok(), qPrintable(ensured.failure()));

        const CommandResult derived = keygen({ QStringLiteral("-y"), QStringLiteral("-f"), path });
        QCOMPARE(derived.status, 0);
        const QByteArray pubFile = readFile(path + QStringLiteral(".pub"));
        QCOMPARE(derived.stdout.toUtf8(), pubFile);
        QCOMPARE(pubFile, ensured.value().toUtf8() + '\n');

        const CommandResult listed = keygen({ QStringLiteral("-lf"), path + QStringLiteral(".pub") });
        QCOMPARE(listed.status, 0);
        QCOMPARE(listed.stdout.trimmed(),
            QStringLiteral("256 ") + SSHKey::fingerprint(ensured.value()) + QLatin1Char(' ') + comment +
                QStringLiteral(" (ED25519)"));

        QCOMPARE(fileMode(path), 0600);
        QCOMPARE(fileMode(path + QStringLiteral(".pub")), 0644);
        QVERIFY(data.logLines().last().endsWith(QStringLiteral("钥匙：已生成本机钥匙 ") + comment));
    }

    void everyKeyIsNew()
    {
        const auto a = SSHKey::generate(QStringLiteral("tarnel@a"));
        const auto b = SSHKey::generate(QStringLiteral("tarnel@a"));
        QVERIFY(a && b);
        QVERIFY(a->publicLine != b->publicLine);
        QCOMPARE(SSHKey::publicLineOfPrivateFile(a->privateFile), a->publicLine);
        QCOMPARE(SSHKey::fingerprint(QStringLiteral("ssh-ed25519")), QString());
    }

    // A whole pair is kept; a lost public file is rebuilt from the private key; a lost private key means a
    // new pair (a public line alone is useless).
    void existingPairIsKeptOrRepaired()
    {
        const QString path = freshKeyPath(QStringLiteral("kept"));
        const auto first = SSHKey::ensure(path, QStringLiteral("tarnel@one"));
        const QByteArray privateBefore = readFile(path);
        QCOMPARE(SSHKey::ensure(path, QStringLiteral("tarnel@two")).value(), first.value());
        QCOMPARE(readFile(path), privateBefore);

        QFile::remove(path + QStringLiteral(".pub"));
        QCOMPARE(SSHKey::publicLine(path), std::nullopt);
        QCOMPARE(SSHKey::ensure(path, QStringLiteral("tarnel@other")).value(), first.value());
        QCOMPARE(SSHKey::publicLine(path), first.value());
        QCOMPARE(fileMode(path + QStringLiteral(".pub")), 0644);

        QFile::remove(path);
        const auto replaced = SSHKey::ensure(path, QStringLiteral("tarnel@one"));
        QVERIFY(replaced.ok());
        QVERIFY(replaced.value() != first.value());
        QCOMPARE(keygen({ QStringLiteral("-y"), QStringLiteral("-f"), path }).stdout.trimmed(), replaced.value());
    }

    void unreadablePrivateKeyIsKeptAside()
    {
        const QString path = freshKeyPath(QStringLiteral("broken"));
        writeFile(path, "-----BEGIN OPENSSH PRIVATE KEY-----\ngarbage\n-----END OPENSSH PRIVATE KEY-----\n");
        const auto ensured = SSHKey::ensure(path, QStringLiteral("tarnel@b"));
        QVERIFY(ensured.ok());
        const QStringList aside = QDir(data.file(QStringLiteral("broken")))
                                      .entryList({ QStringLiteral("id_ed25519.broken-*") }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(readFile(data.file(QStringLiteral("broken/") + aside.first())).contains("garbage"));
    }

    // First connects to several servers at once all ask for the key: one pair is made, every caller gets it.
    void concurrentFirstUseMakesOnePair()
    {
        for (int round = 0; round < 4; ++round) {
            const QString path = freshKeyPath(QStringLiteral("concurrent-%1").arg(round));
            std::vector<std::optional<Outcome<QString>>> results(8);
            std::vector<std::thread> callers;
            for (auto& result : results)
                callers.emplace_back([&] { result = SSHKey::ensure(path, QStringLiteral("tarnel@c")); });
            for (std::thread& caller : callers)
                caller.join();
            for (const auto& result : results) {
                QVERIFY2(result->ok(), qPrintable(result->failure()));
                QCOMPARE(result->value(), results.front()->value());
            }
            QCOMPARE(keygen({QStringLiteral("-y"), QStringLiteral("-f"), path}).stdout.trimmed(), results.front()->value());
        }
    }

    void writeFailureIsAMessage()
    {
        const auto ensured = SSHKey::ensure(QStringLiteral("/dev/null/id_ed25519"), QStringLiteral("tarnel@x"));
        QVERIFY(!ensured.ok());
        QVERIFY2(ensured.failure().startsWith(QStringLiteral("写私钥文件失败：")), qPrintable(ensured.failure()));
    }
};

QTEST_GUILESS_MAIN(SSHKeyTest)
#include "SSHKeyTest.moc"
