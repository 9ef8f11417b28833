#pragma once

// A minimal DER tree for building and altering key texts inside tests: an encrypted PKCS #8
// private key with other PBES2 parameters, or an RSA public key of any size, and the moduli that
// anyone could factor at once.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <botan/bigint.h>
#include <botan/numthry.h>
#include <botan/rng.h>

namespace derkey {

struct Der
{
    quint8 tag = 0;
    QByteArray content; // primitive
    QList<Der> children; // constructed

    static Der primitive(quint8 tag, const QByteArray &content)
    {
        Der node;
        node.tag = tag;
        node.content = content;
        return node;
    }
    static Der sequence(const QList<Der> &children)
    {
        Der node;
        node.tag = 0x30;
        node.children = children;
        return node;
    }
};

inline Der parse(const QByteArray &in, int &pos)
{
    Der node;
    node.tag = quint8(in.at(pos++));
    int length = quint8(in.at(pos++));
    if (length & 0x80) {
        const int bytes = length & 0x7f;
        length = 0;
        for (int i = 0; i < bytes; ++i)
            length = (length << 8) | quint8(in.at(pos++));
    }
    const int end = pos + length;
    if (node.tag & 0x20) {
        while (pos < end)
            node.children.append(parse(in, pos));
    } else {
        node.content = in.mid(pos, length);
        pos = end;
    }
    return node;
}

inline Der parse(const QByteArray &in)
{
    int pos = 0;
    return parse(in, pos);
}

inline QByteArray encode(const Der &node)
{
    QByteArray content = node.content;
    if (node.tag & 0x20) {
        content.clear();
        for (const Der &child : node.children)
            content += encode(child);
    }
    QByteArray out(1, char(node.tag));
    const qsizetype length = content.size();
    if (length < 0x80) {
        out += char(length);
    } else {
        QByteArray bytes;
        for (qsizetype l = length; l; l >>= 8)
            bytes.prepend(char(l & 0xff));
        out += char(0x80 | bytes.size());
        out += bytes;
    }
    return out + content;
}

// The content octets of a non-negative INTEGER given big-endian.
inline QByteArray unsignedInteger(QByteArray bigEndian)
{
    while (bigEndian.size() > 1 && bigEndian.at(0) == 0)
        bigEndian.remove(0, 1);
    if (bigEndian.isEmpty() || (quint8(bigEndian.at(0)) & 0x80))
        bigEndian.prepend('\0');
    return bigEndian;
}

inline Der integer(quint64 value)
{
    QByteArray bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
    return Der::primitive(0x02, unsignedInteger(bytes));
}

// An OBJECT IDENTIFIER from its dotted form.
inline Der oid(const QString &dotted)
{
    const QStringList arcs = dotted.split(QLatin1Char('.'));
    QByteArray content(1, char(arcs.at(0).toUInt() * 40 + arcs.at(1).toUInt()));
    for (int i = 2; i < arcs.size(); ++i) {
        quint64 arc = arcs.at(i).toULongLong();
        QByteArray bytes(1, char(arc & 0x7f));
        while (arc >>= 7)
            bytes.prepend(char(0x80 | (arc & 0x7f)));
        content += bytes;
    }
    return Der::primitive(0x06, content);
}

inline QByteArray fromPem(const QString &pem)
{
    QStringList lines = pem.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeFirst();
    lines.removeLast();
    return QByteArray::fromBase64(lines.join(QString()).toLatin1());
}

inline QString toPem(const QByteArray &der, const QString &label)
{
    const QString body = QString::fromLatin1(der.toBase64());
    QStringList out {QStringLiteral("-----BEGIN %1-----").arg(label)};
    for (int i = 0; i < body.size(); i += 64)
        out << body.mid(i, 64);
    out << QStringLiteral("-----END %1-----").arg(label);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The parts of an EncryptedPrivateKeyInfo under PBES2 / PBKDF2.
struct EncryptedKey
{
    Der root;

    explicit EncryptedKey(const QString &pem)
        : root(parse(fromPem(pem)))
    {
    }

    Der &schemeOid() { return root.children[0].children[0]; }
    Der &kdfOid() { return root.children[0].children[1].children[0].children[0]; }
    // SEQUENCE { salt, iterations, keyLength OPTIONAL, prf OPTIONAL }
    Der &pbkdf2Params() { return root.children[0].children[1].children[0].children[1]; }
    Der &cipherOid() { return root.children[0].children[1].children[1].children[0]; }
    Der &iv() { return root.children[0].children[1].children[1].children[1]; }

    void setIterations(quint64 count) { pbkdf2Params().children[1] = integer(count); }
    // Index of the key length in the parameters, or -1 when it is left out.
    int keyLengthIndex()
    {
        const QList<Der> &params = pbkdf2Params().children;
        return params.size() > 2 && params.at(2).tag == 0x02 ? 2 : -1;
    }
    void setKeyLength(quint64 length)
    {
        if (keyLengthIndex() < 0)
            pbkdf2Params().children.insert(2, integer(length));
        else
            pbkdf2Params().children[2] = integer(length);
    }
    void removeKeyLength()
    {
        if (keyLengthIndex() >= 0)
            pbkdf2Params().children.removeAt(2);
    }
    void setPrf(const QString &dotted)
    {
        QList<Der> &params = pbkdf2Params().children;
        const Der prf = Der::sequence({oid(dotted), Der::primitive(0x05, QByteArray())});
        if (params.last().tag == 0x30)
            params.last() = prf;
        else
            params.append(prf);
    }

    QByteArray der() const { return encode(root); }
    QString pem() const { return toPem(der(), QStringLiteral("ENCRYPTED PRIVATE KEY")); }
};

// An RSA SubjectPublicKeyInfo in PEM for any modulus and exponent (big-endian bytes).
inline QString rsaPublicKeyPem(const QByteArray &modulus, const QByteArray &exponent)
{
    const Der rsaKey = Der::sequence(
        {Der::primitive(0x02, unsignedInteger(modulus)), Der::primitive(0x02, unsignedInteger(exponent))});
    const Der info = Der::sequence({
        Der::sequence({oid(QStringLiteral("1.2.840.113549.1.1.1")), Der::primitive(0x05, QByteArray())}),
        Der::primitive(0x03, QByteArray(1, '\0') + encode(rsaKey)),
    });
    return toPem(encode(info), QStringLiteral("PUBLIC KEY"));
}

inline QByteArray bigEndian(const Botan::BigInt &n)
{
    const std::vector<uint8_t> bytes = Botan::BigInt::encode(n);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// An RSA public key with this modulus and the exponent 65537.
inline QString rsaPublicKeyPem(const Botan::BigInt &modulus)
{
    return rsaPublicKeyPem(bigEndian(modulus), QByteArray("\x01\x00\x01", 3));
}

// The smallest prime above n. Candidates with a small factor are passed over before the library's
// test, which starts with a full exponentiation.
inline Botan::BigInt nextPrime(Botan::BigInt n, Botan::RandomNumberGenerator &rng)
{
    const auto smallFactor = [](const Botan::BigInt &candidate) {
        for (size_t i = 0; i < 500; ++i) {
            if (candidate % Botan::word(Botan::PRIMES[i]) == 0
                && candidate != Botan::BigInt(Botan::PRIMES[i]))
                return true;
        }
        return false;
    };
    n += n.is_even() ? 1 : 2;
    while (smallFactor(n) || !Botan::is_prime(n, rng))
        n += 2;
    return n;
}

// A modulus of `bits` bits as a genuine key has one: two random primes of half its size.
inline Botan::BigInt genuineModulus(size_t bits, Botan::RandomNumberGenerator &rng)
{
    return Botan::random_prime(rng, bits / 2) * Botan::random_prime(rng, bits / 2);
}

// Moduli of `bits` bits without a factor below 2^16 that are not prime, whose factors anyone finds
// at once: the square of a prime; a prime times the next one; a prime times one `distanceBits`
// bits further; the prime `factor` (30 bits or less) times a genuine modulus that makes up the
// size (two primes are found far sooner than one of nearly the whole size).
inline Botan::BigInt squareModulus(size_t bits, Botan::RandomNumberGenerator &rng)
{
    return Botan::square(Botan::random_prime(rng, bits / 2));
}

inline Botan::BigInt closePrimesModulus(size_t bits, Botan::RandomNumberGenerator &rng,
                                        size_t distanceBits = 0)
{
    const Botan::BigInt p = Botan::random_prime(rng, bits / 2);
    return p * nextPrime(p + Botan::BigInt::power_of_2(distanceBits), rng);
}

inline Botan::BigInt smallFactorModulus(size_t bits, const Botan::BigInt &factor,
                                        Botan::RandomNumberGenerator &rng)
{
    // The library's primes have their top two bits set: one of two sizes makes up `bits`.
    const size_t rest = bits - factor.bits();
    for (size_t attempt = 0;; ++attempt) {
        const size_t half = rest / 2 + attempt % 2;
        const Botan::BigInt n
            = factor * Botan::random_prime(rng, half) * Botan::random_prime(rng, rest - rest / 2);
        if (n.bits() == bits)
            return n;
    }
}

} // namespace derkey
