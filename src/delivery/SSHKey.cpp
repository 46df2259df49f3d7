#include "delivery/SSHKey.h"

#include "state/AtomicFile.h"
#include "state/Log.h"
#include "state/Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QByteArray keyType = QByteArrayLiteral("ssh-ed25519");
const QByteArray beginMarker = QByteArrayLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
const QByteArray endMarker = QByteArrayLiteral("-----END OPENSSH PRIVATE KEY-----");
const QByteArray magic = QByteArrayLiteral("openssh-key-v1") + '\0';

// The wire encoding of the ssh protocol: big-endian lengths before strings.
class Writer {
public:
    void u32(quint32 v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((v >> shift) & 0xff));
    }
    void string(const QByteArray& s)
    {
        u32(quint32(s.size()));
        bytes.append(s);
    }
    QByteArray bytes;
};

class Reader {
public:
    explicit Reader(const QByteArray& data) : data(data) {}
    std::optional<quint32> u32()
    {
        if (data.size() - pos < 4)
            return std::nullopt;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | quint8(data[pos + i]);
        pos += 4;
        return v;
    }
    std::optional<QByteArray> string()
    {
        const auto length = u32();
        if (!length || qint64(*length) > data.size() - pos)
            return std::nullopt;
        QByteArray s = data.mid(pos, *length);
        pos += *length;
        return s;
    }
    bool atEnd() const { return pos == data.size(); }

private:
    const QByteArray& data;
    qsizetype pos = 0;
};

QByteArray publicBlob(const QByteArray& publicKey)
{
    Writer w;
    w.string(keyType);
    w.string(publicKey);
    return w.bytes;
}

QString publicLineOf(const QByteArray& blob, const QString& comment)
{
    return QString::fromLatin1(keyType) + QLatin1Char(' ') + QString::fromLatin1(blob.toBase64()) +
        QLatin1Char(' ') + comment;
}

QByteArray privateFileOf(const QByteArray& publicKey, const QByteArray& seed, const QString& comment)
{
    quint32 check = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check);
    Writer secret;
    secret.u32(check);
    secret.u32(check);
    secret.string(keyType);
    secret.string(publicKey);
    QByteArray secretKey = seed + publicKey; // ed25519 private part as OpenSSH keeps it
    secret.string(secretKey);
    OPENSSL_cleanse(secretKey.data(), size_t(secretKey.size()));
    secret.string(comment.toUtf8());
    for (char pad = 1; secret.bytes.size() % 8 != 0; ++pad)
        secret.bytes.append(pad);

    Writer outer;
    outer.bytes = magic;
    outer.string("none");
    outer.string("none");
    outer.string(QByteArray());
    outer.u32(1);
    outer.string(publicBlob(publicKey));
    outer.string(secret.bytes);
    OPENSSL_cleanse(secret.bytes.data(), size_t(secret.bytes.size()));

    const QByteArray encoded = outer.bytes.toBase64();
    OPENSSL_cleanse(outer.bytes.data(), size_t(outer.bytes.size()));
    QByteArray file = beginMarker + '\n';
    for (qsizetype i = 0; i < encoded.size(); i += 70)
        file += encoded.mid(i, 70) + '\n';
    file += endMarker + '\n';
    return file;
}

} // namespace

QString SSHKey::comment(const QString& machineName)
{
    QString name;
    for (const QChar c : machineName) {
        const bool keep = c.unicode() < 128 &&
            (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_'));
        const QChar next = keep ? c : QLatin1Char('-');
        if (next == QLatin1Char('-') && name.endsWith(QLatin1Char('-')))
            continue;
        name.append(next);
    }
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('-')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("mac");
    return QStringLiteral("tarnel@") + name.left(40);
}

QString SSHKey::machineName() { return QSysInfo::machineHostName(); }

QString SSHKey::defaultPath() { return Paths::inData(QStringLiteral("id_ed25519")); }

std::optional<SSHKey::Pair> SSHKey::generate(const QString& comment)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        return std::nullopt;
    QByteArray publicKey(32, '\0'), seed(32, '\0');
    size_t publicLength = 32, seedLength = 32;
    const bool read =
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()), &publicLength) == 1 &&
        EVP_PKEY_get_raw_private_key(key, reinterpret_cast<unsigned char*>(seed.data()), &seedLength) == 1 &&
        publicLength == 32 && seedLength == 32;
    EVP_PKEY_free(key);
    if (!read)
        return std::nullopt;
    Pair pair { privateFileOf(publicKey, seed, comment), publicLineOf(publicBlob(publicKey), comment) };
    OPENSSL_cleanse(seed.data(), size_t(seed.size()));
    return pair;
}

std::optional<QString> SSHKey::publicLineOfPrivateFile(const QByteArray& privateFile)
{
    const qsizetype begin = privateFile.indexOf(beginMarker);
    const qsizetype end = privateFile.indexOf(endMarker);
    if (begin < 0 || end < begin)
        return std::nullopt;
    const QByteArray body = privateFile.mid(begin + beginMarker.size(), end - begin - beginMarker.size());
    QByteArray decoded = QByteArray::fromBase64(body.simplified().replace(' ', ""));
    if (!decoded.startsWith(magic))
        return std::nullopt;
    const QByteArray rest = decoded.mid(magic.size());
    OPENSSL_cleanse(decoded.data(), size_t(decoded.size()));
    Reader r(rest);
    const auto cipher = r.string();
    const auto kdf = r.string();
    const auto kdfOptions = r.string();
    const auto count = r.u32();
    const auto blob = r.string();
    const auto secret = r.string();
    if (!cipher || *cipher != "none" || !kdf || !kdfOptions || count != 1u || !blob || !secret)
        return std::nullopt;
    Reader blobReader(*blob);
    const auto type = blobReader.string();
    const auto publicKey = blobReader.string();
    if (type != keyType || !publicKey || publicKey->size() != 32)
        return std::nullopt;

    Reader s(*secret);
    const auto check1 = s.u32();
    const auto check2 = s.u32();
    const auto secretType = s.string();
    const auto secretPublic = s.string();
    auto secretKey = s.string();
    const auto comment = s.string();
    const bool consistent = check1 && check1 == check2 && secretType == keyType && secretPublic == publicKey &&
        secretKey && secretKey->size() == 64 && secretKey->endsWith(*publicKey) && comment;
    if (secretKey)
        OPENSSL_cleanse(secretKey->data(), size_t(secretKey->size()));
    if (!consistent)
        return std::nullopt;
    return publicLineOf(*blob, QString::fromUtf8(*comment));
}

std::optional<QString> SSHKey::publicLine(const QString& privateKeyPath)
{
    QFile file(privateKeyPath + QStringLiteral(".pub"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString line = QString::fromUtf8(file.readAll()).trimmed();
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

Outcome<QString> SSHKey::ensure(const QString& privateKeyPath, const QString& comment)
{
    // Connect workers of several servers ask at once on a first start: one of them makes the pair, the
    // others find it made.
    static std::mutex creation;
    const std::lock_guard lock(creation);
    const QString publicPath = privateKeyPath + QStringLiteral(".pub");
    const bool havePrivate = QFileInfo::exists(privateKeyPath);
    const auto existing = publicLine(privateKeyPath);
    if (havePrivate && existing)
        return Outcome<QString>::success(*existing);

    if (havePrivate) {
        QFile file(privateKeyPath);
        QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const auto recovered = publicLineOfPrivateFile(content);
        OPENSSL_cleanse(content.data(), size_t(content.size()));
        if (recovered) {
            if (const Outcome<> written = AtomicFile::write(publicPath, recovered->toUtf8() + '\n', 0644); !written.ok())
                return Outcome<QString>::failure(QStringLiteral("写公钥文件失败：") + written.failure());
            Log::write(QStringLiteral("钥匙：公钥文件不见了，已从私钥补回"));
            return Outcome<QString>::success(*recovered);
        }
        const auto aside = AtomicFile::keepAside(privateKeyPath);
        if (!aside)
            return Outcome<QString>::failure(QStringLiteral("本机钥匙读不了，也挪不开：") + privateKeyPath);
        Log::write(QStringLiteral("钥匙：本机私钥读不了，已另存为 ") + *aside + QStringLiteral("，重新生成"));
    }

    auto pair = generate(comment);
    if (!pair)
        return Outcome<QString>::failure(QStringLiteral("生成钥匙失败（OpenSSL）"));
    Paths::ensure(QFileInfo(privateKeyPath).absolutePath());
    const Outcome<> privateWritten = AtomicFile::write(privateKeyPath, pair->privateFile, 0600);
    OPENSSL_cleanse(pair->privateFile.data(), size_t(pair->privateFile.size()));
    if (!privateWritten.ok())
        return Outcome<QString>::failure(QStringLiteral("写私钥文件失败：") + privateWritten.failure());
    if (const Outcome<> written = AtomicFile::write(publicPath, pair->publicLine.toUtf8() + '\n', 0644); !written.ok())
        return Outcome<QString>::failure(QStringLiteral("写公钥文件失败：") + written.failure());
    Log::write(QStringLiteral("钥匙：已生成本机钥匙 ") + comment);
    return Outcome<QString>::success(pair->publicLine);
}

QString SSHKey::fingerprint(const QString& publicLine)
{
    const QStringList words = publicLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return {};
    const QByteArray blob = QByteArray::fromBase64(words[1].toLatin1());
    if (blob.isEmpty())
        return {};
    QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
    while (digest.endsWith('='))
        digest.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}
