#include "crypto.h"

#include <botan/asn1_obj.h>
#include <botan/auto_rng.h>
#include <botan/base64.h>
#include <botan/ber_dec.h>
#include <botan/cipher_mode.h>
#include <botan/data_src.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/kdf.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>
// Montgomery arithmetic for the factor search: the library's own, twice as fast as a plain loop.
#include <botan/monty.h>
#include <botan/numthry.h>
#include <botan/oids.h>
#include <botan/pbkdf.h>
#include <botan/pk_keys.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <botan/x509_key.h>

#include <QList>

#include <algorithm>
#include <array>
#include <string_view>

class PublicKeyHandle
{
public:
    std::unique_ptr<Botan::Public_Key> key;
    std::unique_ptr<Botan::PK_Encryptor_EME> encryptor;
};

class PrivateKeyHandle
{
public:
    std::unique_ptr<Botan::Private_Key> key;
    // Built once with the key: setting up the private operation costs more than one decryption.
    std::unique_ptr<Botan::PK_Decryptor_EME> decryptor;
};

namespace {

// Hands out bytes drawn beforehand, then the process generator's. A passage's secret and its OAEP
// seed come from one request to the generator: each request mixes in a time stamp and system
// entropy, which costs more than all the rest of a short passage's encryption.
class DrawnRandom final : public Botan::RandomNumberGenerator
{
public:
    DrawnRandom(Botan::RandomNumberGenerator &source, const uint8_t *bytes, size_t length)
        : source(source)
        , drawn(bytes, bytes + length)
    {
    }

    void randomize(uint8_t output[], size_t length) override
    {
        const size_t fromDrawn = std::min(length, drawn.size() - used);
        Botan::copy_mem(output, drawn.data() + used, fromDrawn);
        used += fromDrawn;
        if (length > fromDrawn)
            source.randomize(output + fromDrawn, length - fromDrawn);
    }
    bool accepts_input() const override { return false; }
    void add_entropy(const uint8_t[], size_t) override { }
    std::string name() const override { return "drawn"; }
    void clear() override
    {
        drawn.clear();
        used = 0;
    }
    bool is_seeded() const override { return true; }

private:
    Botan::RandomNumberGenerator &source;
    Botan::secure_vector<uint8_t> drawn;
    size_t used = 0;
};

// A plain pointer, not a static object: destroying the generator at exit would run after the
// library's own memory pool is gone. releaseRng() frees it while the library is still alive.
Botan::AutoSeeded_RNG *g_rng = nullptr;

const char *const notRsaKey = "The loaded key is not a valid RSA key.";
const char *const macMismatch = "The Message Authentication code is not correct.";
// The library would accept an empty pass phrase and then write the private key unencrypted.
const char *const emptyPassword = "The password must not be empty.";
const char *const notOnePemBlock = "The private key is not one PEM block \"ENCRYPTED PRIVATE KEY\".";
const char *const tooManyIterations
    = "The private key's key derivation iteration count is not between 1 and 1000000.";
const char *const unsupportedKeyScheme
    = "The private key is encrypted with an unsupported scheme (only PBES2 with PBKDF2 is read).";
const char *const unsupportedKeyCipher = "The private key is encrypted with an unsupported cipher (only "
                                         "TripleDES/CBC and AES/CBC are read).";
const char *const unsupportedKeyHash = "The private key's key derivation uses an unsupported hash (only "
                                       "HMAC-SHA-1 and HMAC-SHA-256 are read).";
const char *const wrongKeyLength = "The private key's key derivation length does not match its cipher.";
const char *const unsupportedRsaSize
    = "The RSA key must have a modulus of 1024 to 4096 bits and an odd public exponent below 2^32.";
const char *const shortSecret = "The public key cannot wrap a secret of 32 bytes.";
const char *const primeModulus
    = "The public key is no genuine RSA key: its modulus is prime, so anyone can compute its private key.";
const char *const smallFactor = "The public key is no genuine RSA key: its modulus has the small factor %1.";
const char *const squareModulus
    = "The public key is no genuine RSA key: its modulus is a square, so anyone can compute its private key.";
const char *const closeFactors = "The public key is no genuine RSA key: its modulus is the product of two "
                                 "factors close to each other, so anyone can compute its private key.";
const char *const smallFactorsOnly = "The public key is no genuine RSA key: its modulus is made of small "
                                     "factors only, so anyone can compute its private key.";

// Steps of Fermat's method past the modulus's square root. It finds two factors that lie within
// about 700 times the fourth root of the modulus of each other; a step that small numbers rule out
// costs a few word operations.
const size_t fermatSteps = 65536;
// Pollard's rho runs Brent's cycle search through cycles up to this length. In trials it then
// found every factor below 2^30 (20,000 of 20,000) and nearly every one below 2^31 (99.9%); each
// doubling would double the cost of a genuine key's check, which grows with the square of its size.
const size_t rhoLongestCycle = size_t(1) << 16;
// Steps of rho whose differences are multiplied together before one gcd takes them all.
const size_t rhoStepsPerGcd = 8192;
// Moduli whose verdicts are kept, so that a key loaded again is not searched again.
const int checkedModuliKept = 16;

const char *const eme = "EME1(SHA-256)";
const char *const cipherName = "CAST-128/CBC/PKCS7";
const char *const macName = "HMAC(SHA-256)";
const int macLength = 12;
const int hashIterations = 10000;
// A private key is no cheaper to guess the password of than the password hash.
const int pkcs8Iterations = hashIterations;
const int hashLength = 12;
const int saltLength = 8;
const size_t secretLength = 32;
const size_t oaepSeedLength = 32;
// Encryptions whose random bytes one request to the generator draws for a reserve.
const int reservedPerRequest = 64;

// Texts go to the library as all their UTF-8 bytes: a U+0000 inside a passage must not cut it.
std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

std::string latin1(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString fromStd(const std::string &text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A private key text as a document stores it: exactly one PEM block "ENCRYPTED PRIVATE KEY" with
// nothing but white space around it. Anything else is refused here, so that the library never
// falls back to reading raw DER or another block that the checks below did not see.
QString privateKeyDer(const QByteArray &text, Botan::secure_vector<uint8_t> &derOut)
{
    static const QByteArray begin("-----BEGIN ENCRYPTED PRIVATE KEY-----");
    static const QByteArray end("-----END ENCRYPTED PRIVATE KEY-----");
    const QByteArray block = text.trimmed();
    if (block.size() < begin.size() + end.size() || !block.startsWith(begin) || !block.endsWith(end))
        return QString::fromLatin1(notOnePemBlock);
    QByteArray body;
    for (const char c : block.mid(begin.size(), block.size() - begin.size() - end.size())) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            continue;
        body.append(c);
    }
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return QString::fromLatin1(notOnePemBlock);
    derOut.assign(decoded.decoded.constBegin(), decoded.decoded.constEnd());
    return QString();
}

struct PbesCipher
{
    const char *name;
    size_t keyLength;
    size_t ivLength;
};

// The ciphers a private key may be encrypted with: the one we write and the usual AES ones.
const PbesCipher pbesCiphers[] = {
    {"TripleDES/CBC", 24, 8},
    {"AES-128/CBC", 16, 16},
    {"AES-192/CBC", 24, 16},
    {"AES-256/CBC", 32, 16},
};

// Reads the PBES2 parameters of an encrypted PKCS #8 key the way the library will, before it runs
// the key derivation, whose cost the file decides (iterations times key length). Returns an error
// text, or an empty string when the key may be opened.
QString checkKeyWork(const Botan::secure_vector<uint8_t> &der)
{
    Botan::AlgorithmIdentifier pbe;
    Botan::secure_vector<uint8_t> encrypted;
    Botan::BER_Decoder outer(der);
    outer.start_cons(Botan::SEQUENCE).decode(pbe).decode(encrypted, Botan::OCTET_STRING).end_cons();
    outer.verify_end();
    if (pbe.get_oid() != Botan::OID::from_string("PBE-PKCS5v20"))
        return QString::fromLatin1(unsupportedKeyScheme);

    Botan::AlgorithmIdentifier kdf;
    Botan::AlgorithmIdentifier cipher;
    Botan::BER_Decoder(pbe.get_parameters())
        .start_cons(Botan::SEQUENCE)
        .decode(kdf)
        .decode(cipher)
        .end_cons();
    if (kdf.get_oid() != Botan::OID::from_string("PKCS5.PBKDF2"))
        return QString::fromLatin1(unsupportedKeyScheme);

    const PbesCipher *pbesCipher = nullptr;
    for (const PbesCipher &candidate : pbesCiphers) {
        if (cipher.get_oid() == Botan::OID::from_string(candidate.name))
            pbesCipher = &candidate;
    }
    if (!pbesCipher)
        return QString::fromLatin1(unsupportedKeyCipher);
    Botan::secure_vector<uint8_t> iv;
    Botan::BER_Decoder(cipher.get_parameters()).decode(iv, Botan::OCTET_STRING).verify_end();
    if (iv.size() != pbesCipher->ivLength)
        return QString::fromLatin1(unsupportedKeyCipher);

    // A key length the file leaves out is the cipher's own.
    Botan::BigInt absent(1);
    absent.set_sign(Botan::BigInt::Negative);
    Botan::secure_vector<uint8_t> salt;
    Botan::BigInt iterations;
    Botan::BigInt keyLength;
    Botan::AlgorithmIdentifier prf;
    Botan::BER_Decoder(kdf.get_parameters())
        .start_cons(Botan::SEQUENCE)
        .decode(salt, Botan::OCTET_STRING)
        .decode(iterations)
        .decode_optional(keyLength, Botan::INTEGER, Botan::UNIVERSAL, absent)
        .decode_optional(
            prf, Botan::SEQUENCE, Botan::CONSTRUCTED,
            Botan::AlgorithmIdentifier("HMAC(SHA-160)", Botan::AlgorithmIdentifier::USE_NULL_PARAM))
        .end_cons();
    if (prf.get_oid() != Botan::OID::from_string("HMAC(SHA-160)")
        && prf.get_oid() != Botan::OID::from_string("HMAC(SHA-256)"))
        return QString::fromLatin1(unsupportedKeyHash);
    if (iterations < Botan::BigInt(1) || iterations > Botan::BigInt(uint64_t(Crypto::maxKeyIterations)))
        return QString::fromLatin1(tooManyIterations);
    if (keyLength != absent && keyLength != Botan::BigInt(uint64_t(pbesCipher->keyLength)))
        return QString::fromLatin1(wrongKeyLength);
    return QString();
}

// An RSA key whose operations take bounded time and whose wrapped secret holds the full 32 bytes.
QString checkRsaSize(const Botan::RSA_PublicKey &key)
{
    const size_t bits = key.get_n().bits();
    const Botan::BigInt &e = key.get_e();
    if (bits < 1024 || bits > 4096 || e < Botan::BigInt(3) || e.is_even() || e.bits() > 32)
        return QString::fromLatin1(unsupportedRsaSize);
    return QString();
}

// The floor of the square root, by Newton's iteration from above.
Botan::BigInt floorSqrt(const Botan::BigInt &n)
{
    Botan::BigInt x = Botan::BigInt::power_of_2((n.bits() + 1) / 2);
    for (;;) {
        Botan::BigInt next = (x + n / x) >> 1;
        if (next >= x)
            return x;
        x = std::move(next);
    }
}

// A square, or two factors close to each other: then n = a^2 - b^2 = (a - b)(a + b) for an a just
// above the square root of n (Fermat's method). Most a are ruled out by a^2 - n being no square
// modulo small numbers, told by tables; only the rest are squared in full.
QString checkCloseFactors(const Botan::BigInt &n)
{
    const Botan::BigInt root = floorSqrt(n);
    if (root * root == n)
        return QString::fromLatin1(squareModulus);
    const Botan::BigInt first = root + 1;

    struct Sieve
    {
        Botan::word modulus;
        Botan::word first; // the first a, modulo modulus
        std::vector<bool> passes; // by a modulo modulus: a^2 - n is a square modulo modulus
    };
    std::vector<Sieve> sieves;
    for (const Botan::word modulus : {64, 63, 65, 11, 17, 19, 23, 29, 31, 37, 41, 43, 47}) {
        std::vector<bool> square(modulus, false);
        for (Botan::word x = 0; x < modulus; ++x)
            square[x * x % modulus] = true;
        const Botan::word nModulo = n % modulus;
        Sieve sieve {modulus, first % modulus, std::vector<bool>(modulus)};
        for (Botan::word a = 0; a < modulus; ++a)
            sieve.passes[a] = square[(a * a + modulus - nModulo) % modulus];
        sieves.push_back(std::move(sieve));
    }

    for (size_t step = 0; step < fermatSteps; ++step) {
        const bool candidate = std::all_of(sieves.cbegin(), sieves.cend(), [step](const Sieve &sieve) {
            return sieve.passes[(sieve.first + step) % sieve.modulus];
        });
        if (!candidate)
            continue;
        const Botan::BigInt a = first + step;
        if (!Botan::is_perfect_square(a * a - n).is_zero())
            return QString::fromLatin1(closeFactors);
    }
    return QString();
}

// Binary gcd with an odd b; variable time, as the numbers are a public key's.
Botan::BigInt oddGcd(Botan::BigInt a, Botan::BigInt b)
{
    if (a.is_zero())
        return b;
    a >>= Botan::low_zero_bits(a);
    for (;;) {
        if (a < b)
            std::swap(a, b);
        a -= b;
        if (a.is_zero())
            return b;
        a >>= Botan::low_zero_bits(a);
    }
}

// Pollard's rho walk y -> y^2 + 1 modulo n (in Montgomery form) with Brent's cycle search: each
// cycle first moves y on `cycle` steps, then compares the next `cycle` values with x, the value
// it started from, and doubles. A factor p of n shows in gcd(x - y, n) once the walk has gone
// round its cycle modulo p, after about the square root of p steps.
class RhoWalk
{
public:
    explicit RhoWalk(const Botan::Montgomery_Params &params)
        : params(&params)
        , y(params.R1() << 1)
    {
        if (y >= params.p())
            y -= params.p();
        x = y;
    }

    // Moves the walk one step; true, with |x - y|, for a step that compares.
    bool next(Botan::BigInt &difference, Botan::secure_vector<Botan::word> &ws)
    {
        if (index == 2 * cycle) {
            cycle *= 2;
            index = 0;
            x = y;
        }
        params->square_this(y, ws);
        y.mod_add(one, params->p(), ws);
        if (++index <= cycle)
            return false;
        // x - y modulo n has the same factors in common with n as |x - y|.
        difference = x;
        difference.mod_sub(y, params->p(), ws);
        return true;
    }

    bool finished() const { return cycle == rhoLongestCycle && index == 2 * cycle; }

private:
    const Botan::Montgomery_Params *params;
    Botan::BigInt one = 1;
    Botan::BigInt x;
    Botan::BigInt y;
    size_t cycle = 1;
    size_t index = 0;
};

// Walks on from `walk` for `steps` compared steps, taking a gcd after every `perGcd` of them. A gcd
// that is n itself (every factor met at once) is searched again in smaller runs. Returns a factor
// of n, 1 when there is none in reach, or n when even single steps meet every factor at once.
Botan::BigInt rhoSearch(const Botan::Montgomery_Params &params, RhoWalk &walk, size_t steps, size_t perGcd)
{
    const Botan::BigInt &n = params.p();
    Botan::secure_vector<Botan::word> ws;
    Botan::BigInt difference;
    Botan::BigInt product = params.R1();
    RhoWalk runStart = walk;
    size_t inRun = 0;
    for (size_t compared = 0; compared < steps && !walk.finished();) {
        if (!walk.next(difference, ws))
            continue;
        params.mul_by(product, difference, ws);
        ++compared;
        if (++inRun < perGcd && compared < steps && !walk.finished())
            continue;
        const Botan::BigInt g = oddGcd(product, n);
        if (g == n && perGcd > 1) {
            const Botan::BigInt found = rhoSearch(params, runStart, inRun, std::max<size_t>(1, perGcd / 64));
            if (found > 1)
                return found;
        }
        if (g > 1)
            return g;
        product = params.R1();
        runStart = walk;
        inRun = 0;
    }
    return 1;
}

// A modulus anyone could factor, which a file may carry in place of the owner's: a prime (its
// private key follows from it at once), one with a factor below 2^16 (no genuine key has one), a
// square, two factors close to each other, or a factor small enough for Pollard's rho.
// The division by small primes goes several primes at a time, by their product in one word.
QString checkModulusFactors(const Botan::BigInt &n)
{
    // The table of small primes starts at 3: an even modulus the library already refuses to read.
    size_t i = 0;
    while (i < Botan::PRIME_TABLE_SIZE) {
        const size_t first = i;
        Botan::word product = 1;
        while (i < Botan::PRIME_TABLE_SIZE && product <= ~Botan::word(0) / Botan::PRIMES[i])
            product *= Botan::PRIMES[i++];
        const Botan::word rest = n % product;
        for (size_t j = first; j < i; ++j) {
            if (rest % Botan::PRIMES[j] == 0)
                return QString::fromLatin1(smallFactor).arg(Botan::PRIMES[j]);
        }
    }
    const QString close = checkCloseFactors(n);
    if (!close.isEmpty())
        return close;
    // A prime always passes, so a test that also lets the rare composite through as "prime" only
    // ever refuses too much: two rounds (and the Lucas test) keep a hostile 4096-bit prime cheap.
    if (Botan::is_prime(n, Crypto::rng(), 2))
        return QString::fromLatin1(primeModulus);
    const Botan::Montgomery_Params params(n);
    RhoWalk walk(params);
    const Botan::BigInt factor = rhoSearch(params, walk, ~size_t(0), rhoStepsPerGcd);
    if (factor == n)
        return QString::fromLatin1(smallFactorsOnly);
    if (factor > 1)
        return QString::fromLatin1(smallFactor).arg(QString::fromStdString(factor.to_dec_string()));
    return QString();
}

// The verdicts on the moduli checked last in this process (an empty refusal: accepted), so that a
// key is searched for factors once, however often it is loaded. Plain bytes: a static of the
// library's own types would outlive its memory pool.
struct CheckedModulus
{
    QByteArray modulus;
    QString refusal;
};

QList<CheckedModulus> &checkedModuli()
{
    static QList<CheckedModulus> checked;
    return checked;
}

QByteArray modulusBytes(const Botan::BigInt &n)
{
    const std::vector<uint8_t> bytes = Botan::BigInt::encode(n);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

void keepVerdict(const QByteArray &modulus, const QString &refusal)
{
    QList<CheckedModulus> &checked = checkedModuli();
    if (checked.size() >= checkedModuliKept)
        checked.removeFirst();
    checked.append({modulus, refusal});
}

QString checkModulus(const Botan::BigInt &n)
{
    const QByteArray modulus = modulusBytes(n);
    for (const CheckedModulus &checked : checkedModuli()) {
        if (checked.modulus == modulus)
            return checked.refusal;
    }
    const QString refusal = checkModulusFactors(n);
    keepVerdict(modulus, refusal);
    return refusal;
}

// Base64 in lines of 72 characters, each ending in a line break, the last one included.
// Written straight into the text: a passage's cipher text is most of its encryption's output, and
// going through an 8-bit copy and a conversion per line cost as much as the cipher.
void appendBase64Lines(QString &out, const Botan::secure_vector<uint8_t> &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t length = bytes.size();
    const size_t characters = (length + 2) / 3 * 4;
    const size_t lines = (characters + 71) / 72;
    const qsizetype at = out.size();
    out.resize(at + qsizetype(characters + lines));
    QChar *next = out.data() + at;
    int column = 0;
    const auto put = [&next, &column](char c) {
        *next++ = QLatin1Char(c);
        if (++column == 72) {
            *next++ = QLatin1Char('\n');
            column = 0;
        }
    };
    const uint8_t *in = bytes.data();
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        put(alphabet[group >> 18]);
        put(alphabet[(group >> 12) & 63]);
        put(alphabet[(group >> 6) & 63]);
        put(alphabet[group & 63]);
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const uint32_t group = uint32_t(in[i]) << 16 | (two ? uint32_t(in[i + 1]) << 8 : 0);
        put(alphabet[group >> 18]);
        put(alphabet[(group >> 12) & 63]);
        put(two ? alphabet[(group >> 6) & 63] : '=');
        put('=');
    }
    if (column != 0)
        *next = QLatin1Char('\n');
}

// The cipher and the MAC are looked up once (the lookup costs more than a short passage) and keyed
// for each passage; their keys are wiped after every use. Never destroyed, like the KDF.
Botan::Cipher_Mode &passageCipher(Botan::Cipher_Dir direction)
{
    static Botan::Cipher_Mode *const encryption
        = Botan::Cipher_Mode::create_or_throw(cipherName, Botan::ENCRYPTION).release();
    static Botan::Cipher_Mode *const decryption
        = Botan::Cipher_Mode::create_or_throw(cipherName, Botan::DECRYPTION).release();
    return direction == Botan::ENCRYPTION ? *encryption : *decryption;
}

// The first 12 bytes of the HMAC-SHA-256, in Base64 on one line.
std::string macBase64(const ByteVector &key, const uint8_t *data, size_t length)
{
    static Botan::MessageAuthenticationCode *const mac
        = Botan::MessageAuthenticationCode::create_or_throw(macName).release();
    mac->set_key(key);
    mac->update(data, length);
    const Botan::secure_vector<uint8_t> tag = mac->final();
    mac->clear();
    return Botan::base64_encode(tag.data(), macLength);
}

// CAST-128/CBC/PKCS7 over `data` in place; throws on bad padding when decrypting.
void runCipher(Botan::Cipher_Dir direction, const ByteVector &key, const ByteVector &iv,
               Botan::secure_vector<uint8_t> &data)
{
    Botan::Cipher_Mode &cipher = passageCipher(direction);
    try {
        cipher.set_key(key);
        cipher.start(iv);
        cipher.finish(data);
    } catch (...) {
        cipher.clear();
        throw;
    }
    cipher.clear();
}

// The Base64 characters of a text, everything else left out, as the decoder takes them.
std::string base64Characters(QStringView text)
{
    static const std::array<bool, 128> alphabet = [] {
        std::array<bool, 128> table {};
        for (const char c :
             std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
            table[size_t(c)] = true;
        return table;
    }();
    std::string clean(size_t(text.size()), '\0');
    char *out = clean.data();
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 128 && alphabet[c])
            *out++ = char(c);
    }
    clean.resize(size_t(out - clean.data()));
    return clean;
}

// One line as QTextStream::readLine() gives it: up to the next line feed, without it and without
// one carriage return before it.
QStringView nextLine(QStringView text, qsizetype &position)
{
    const qsizetype end = text.indexOf(u'\n', position);
    QStringView line = text.mid(position, (end < 0 ? text.size() : end) - position);
    position = end < 0 ? text.size() : end + 1;
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

struct PassageKeys
{
    ByteVector iv;
    ByteVector cipherKey;
    ByteVector macKey;
};

PassageKeys passageKeys(Crypto &crypto, const ByteVector &secret)
{
    // Derived in this order; each from the secret and its own label.
    PassageKeys keys;
    keys.iv = crypto.deriveKey("IV", secret, 8);
    keys.cipherKey = crypto.deriveKey("CAST", secret, 16);
    keys.macKey = crypto.deriveKey("MAC", secret, 16);
    return keys;
}

} // namespace

struct RandomReserve::Bytes
{
    Botan::secure_vector<uint8_t> drawn;
    size_t used = 0;
};

RandomReserve::RandomReserve(int encryptions)
    : bytes(std::make_unique<Bytes>())
    , remaining(std::max(0, encryptions))
{
}

RandomReserve::~RandomReserve() = default;

const char *const Crypto::keyPairMismatchText
    = "the document's public key does not belong to its private key";

Botan::AutoSeeded_RNG &Crypto::rng()
{
    if (!g_rng)
        g_rng = new Botan::AutoSeeded_RNG;
    return *g_rng;
}

void Crypto::releaseRng()
{
    delete g_rng;
    g_rng = nullptr;
}

QByteArray Crypto::base64Encode(const ByteVector &bytes)
{
    const std::string text = Botan::base64_encode(bytes);
    return QByteArray(text.data(), qsizetype(text.size()));
}

ByteVector Crypto::base64Decode(const QByteArray &text)
{
    const std::string clean = base64Characters(QString::fromLatin1(text));
    const Botan::secure_vector<uint8_t> bytes = Botan::base64_decode(clean.data(), clean.size());
    return ByteVector(bytes.begin(), bytes.end());
}

bool Crypto::createKeys(QString &publicOut, QString &privateOut, const QString &password)
{
    if (password.isEmpty()) {
        error = QString::fromLatin1(emptyPassword);
        return false;
    }
    try {
        Botan::RSA_PrivateKey key(rng(), 1024, 65537);
        // Made of two primes of half its size here: nothing to search for.
        keepVerdict(modulusBytes(key.get_n()), QString());
        publicOut = fromStd(Botan::X509::PEM_encode(key));
        privateOut = fromStd(Botan::PKCS8::PEM_encode_encrypted_pbkdf_iter(
            key, rng(), utf8(password), pkcs8Iterations, "TripleDES/CBC", "SHA-160"));
        return true;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

ByteVector Crypto::deriveKey(const QByteArray &label, const ByteVector &secret, int length)
{
    // Made once: looking the algorithm up costs more than a derivation. Never destroyed, since
    // the library's memory pool may be gone by the time static objects are.
    static Botan::KDF *const kdf = Botan::KDF::create_or_throw("KDF2(SHA-256)").release();
    // The label enters where the old interface took it: as the KDF's salt input.
    const Botan::secure_vector<uint8_t> key
        = kdf->derive_key(size_t(length), secret.data(), secret.size(),
                          reinterpret_cast<const uint8_t *>(label.constData()), size_t(label.size()));
    return ByteVector(key.begin(), key.end());
}

bool Crypto::encrypt(const QString &plaintext, QString &out, const QString &publicKeyPem)
{
    std::shared_ptr<const PublicKeyHandle> key;
    return openPublicKey(publicKeyPem, key) && encryptWith(*key, plaintext, out);
}

bool Crypto::openPublicKey(const QString &publicKeyPem, std::shared_ptr<const PublicKeyHandle> &keyOut)
{
    try {
        Botan::DataSource_Memory source(latin1(publicKeyPem));
        auto handle = std::make_shared<PublicKeyHandle>();
        handle->key.reset(Botan::X509::load_key(source));
        const auto *rsa = dynamic_cast<const Botan::RSA_PublicKey *>(handle->key.get());
        if (!rsa) {
            error = QString::fromLatin1(notRsaKey);
            return false;
        }
        QString refusal = checkRsaSize(*rsa);
        if (refusal.isEmpty())
            refusal = checkModulus(rsa->get_n());
        if (!refusal.isEmpty()) {
            error = refusal;
            return false;
        }
        handle->encryptor = std::make_unique<Botan::PK_Encryptor_EME>(*rsa, rng(), eme);
        keyOut = std::move(handle);
        return true;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool Crypto::encryptWith(const PublicKeyHandle &key, const QString &plaintext, QString &out,
                         RandomReserve *reserve)
{
    try {
        const Botan::PK_Encryptor_EME &encryptor = *key.encryptor;
        // The secret is min(maximum input, 32) bytes: anything shorter would be guessable.
        if (encryptor.maximum_input_size() < secretLength) {
            error = QString::fromLatin1(shortSecret);
            return false;
        }
        // The secret and the OAEP seed (one SHA-256 output) in one request, or from the reserve.
        const size_t needed = secretLength + oaepSeedLength;
        Botan::secure_vector<uint8_t> random;
        if (reserve && reserve->remaining > 0) {
            RandomReserve::Bytes &bytes = *reserve->bytes;
            if (bytes.drawn.size() - bytes.used < needed) {
                const int count = std::min(reserve->remaining, reservedPerRequest);
                bytes.drawn = rng().random_vec(needed * size_t(count));
                bytes.used = 0;
            }
            uint8_t *const next = bytes.drawn.data() + bytes.used;
            random.assign(next, next + needed);
            Botan::secure_scrub_memory(next, needed);
            bytes.used += needed;
            --reserve->remaining;
        } else {
            random = rng().random_vec(needed);
        }
        const ByteVector secret(random.begin(), random.begin() + secretLength);
        DrawnRandom oaepRandom(rng(), random.data() + secretLength, oaepSeedLength);

        const PassageKeys keys = passageKeys(*this, secret);
        const QByteArray plainBytes = plaintext.toUtf8();
        Botan::secure_vector<uint8_t> cipherBytes(plainBytes.constBegin(), plainBytes.constEnd());
        runCipher(Botan::ENCRYPTION, keys.cipherKey, keys.iv, cipherBytes);
        const std::string macText
            = macBase64(keys.macKey, reinterpret_cast<const uint8_t *>(plainBytes.constData()),
                        size_t(plainBytes.size()));
        const std::string wrappedText = Botan::base64_encode(encryptor.encrypt(secret, oaepRandom));

        QString text;
        const size_t cipherCharacters = (cipherBytes.size() + 2) / 3 * 4;
        text.reserve(qsizetype(wrappedText.size() + macText.size() + 2 + cipherCharacters
                               + (cipherCharacters + 71) / 72));
        text += QLatin1String(wrappedText.data(), qsizetype(wrappedText.size()));
        text += QLatin1Char('\n');
        text += QLatin1String(macText.data(), qsizetype(macText.size()));
        text += QLatin1Char('\n');
        appendBase64Lines(text, cipherBytes);
        out = std::move(text);
        return true;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool Crypto::openPrivateKey(const QString &privateKeyPem, const QString &password,
                            std::shared_ptr<const PrivateKeyHandle> &keyOut)
{
    if (password.isEmpty()) {
        error = QString::fromLatin1(emptyPassword);
        return false;
    }
    try {
        Botan::secure_vector<uint8_t> der;
        QString refusal = privateKeyDer(privateKeyPem.toLatin1(), der);
        if (refusal.isEmpty())
            refusal = checkKeyWork(der);
        if (!refusal.isEmpty()) {
            error = refusal;
            return false;
        }
        // The library gets the very bytes that were checked.
        Botan::DataSource_Memory source(der);
        auto handle = std::make_shared<PrivateKeyHandle>();
        handle->key = Botan::PKCS8::load_key(source, utf8(password));
        const auto *rsa = dynamic_cast<const Botan::RSA_PrivateKey *>(handle->key.get());
        if (!rsa) {
            error = QString::fromLatin1(notRsaKey);
            return false;
        }
        refusal = checkRsaSize(*rsa);
        if (!refusal.isEmpty()) {
            error = refusal;
            return false;
        }
        handle->decryptor = std::make_unique<Botan::PK_Decryptor_EME>(*rsa, rng(), eme);
        keyOut = std::move(handle);
        return true;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool Crypto::publicKeyFingerprint(const QString &publicKeyPem, QString &out)
{
    try {
        Botan::DataSource_Memory source(latin1(publicKeyPem));
        const std::unique_ptr<Botan::Public_Key> key(Botan::X509::load_key(source));
        if (!key) {
            error = QString::fromLatin1(notRsaKey);
            return false;
        }
        const std::unique_ptr<Botan::HashFunction> sha256 = Botan::HashFunction::create_or_throw("SHA-256");
        out = QString::fromStdString(Botan::hex_encode(sha256->process(key->subject_public_key()), false));
        return true;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool Crypto::keyPairMatches(const PrivateKeyHandle &privateKey, const QString &publicKeyPem)
{
    bool matches = false;
    try {
        // Read without the size rules: this only compares, and any key that is not the private key's
        // own public half is a mismatch.
        Botan::DataSource_Memory source(latin1(publicKeyPem));
        const std::unique_ptr<Botan::Public_Key> key(Botan::X509::load_key(source));
        const auto *publicRsa = dynamic_cast<const Botan::RSA_PublicKey *>(key.get());
        const auto *privateRsa = dynamic_cast<const Botan::RSA_PrivateKey *>(privateKey.key.get());
        matches = publicRsa && privateRsa && publicRsa->get_n() == privateRsa->get_n()
            && publicRsa->get_e() == privateRsa->get_e();
    } catch (const std::exception &) {
        matches = false;
    }
    if (!matches)
        error = QString::fromLatin1(keyPairMismatchText);
    return matches;
}

bool Crypto::decryptWith(const PrivateKeyHandle &key, const QString &encryptedText, QString &plainOut)
{
    try {
        const Botan::PK_Decryptor_EME &decryptor = *key.decryptor;

        const QStringView text(encryptedText);
        qsizetype position = 0;
        const std::string wrapped = base64Characters(nextLine(text, position));
        const Botan::secure_vector<uint8_t> wrappedBytes
            = Botan::base64_decode(wrapped.data(), wrapped.size());
        const Botan::secure_vector<uint8_t> plainSecret = decryptor.decrypt(wrappedBytes);
        const ByteVector secret(plainSecret.begin(), plainSecret.end());

        const PassageKeys keys = passageKeys(*this, secret);
        const QByteArray storedMac = nextLine(text, position).toLatin1();
        const std::string body = base64Characters(text.mid(position));
        Botan::secure_vector<uint8_t> plain = Botan::base64_decode(body.data(), body.size());
        runCipher(Botan::DECRYPTION, keys.cipherKey, keys.iv, plain); // throws on bad padding
        const std::string computedMac = macBase64(keys.macKey, plain.data(), plain.size());

        // Constant time, so that the comparison tells an attacker nothing about the MAC.
        if (size_t(storedMac.size()) != computedMac.size()
            || !Botan::constant_time_compare(reinterpret_cast<const uint8_t *>(storedMac.constData()),
                                             reinterpret_cast<const uint8_t *>(computedMac.data()),
                                             computedMac.size())) {
            error = QString::fromLatin1(macMismatch);
            return false;
        }
        plainOut = QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size()));
        return true;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool Crypto::decrypt(const QString &encryptedText, QString &plainOut, const QString &privateKeyPem,
                     const QString &password)
{
    std::shared_ptr<const PrivateKeyHandle> key;
    return openPrivateKey(privateKeyPem, password, key) && decryptWith(*key, encryptedText, plainOut);
}

bool Crypto::hashPassword(const QString &password, QString &hashOut, const QString *existingHash)
{
    if (password.isEmpty()) {
        error = QString::fromLatin1(emptyPassword);
        return false;
    }
    try {
        ByteVector salt;
        bool twoLines = false;
        if (!existingHash) {
            const Botan::secure_vector<uint8_t> random = rng().random_vec(saltLength);
            salt.assign(random.begin(), random.end());
        } else {
            qsizetype position = 0;
            QStringView saltText = nextLine(*existingHash, position);
            if (saltText.length() > 20)
                saltText = saltText.left(12);
            else
                twoLines = true;
            salt = base64Decode(saltText.toLatin1());
        }

        const std::unique_ptr<Botan::PBKDF> pbkdf = Botan::PBKDF::create_or_throw("PBKDF2(SHA-160)");
        const Botan::OctetString derived
            = pbkdf->derive_key(hashLength, utf8(password), salt.data(), salt.size(), hashIterations);
        const Botan::secure_vector<uint8_t> &derivedBytes = derived.bits_of();

        hashOut.clear();
        hashOut += QString::fromLatin1(base64Encode(salt));
        if (twoLines)
            hashOut += QLatin1Char('\n');
        hashOut += QString::fromLatin1(base64Encode(ByteVector(derivedBytes.begin(), derivedBytes.end())));
        return true;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}
