#pragma once

// The primitives that one passage's hybrid encryption is made of, run bare with the library in the
// same run as our own routines: one RSA-OAEP operation, the three KDF2 derivations, CAST-128/CBC
// over the passage, HMAC-SHA-256 over it, and the Base64 of the stored text. Their time is the
// reference for encrypting or decrypting a passage.

#include <QString>

#include <botan/auto_rng.h>
#include <botan/base64.h>
#include <botan/cipher_mode.h>
#include <botan/data_src.h>
#include <botan/kdf.h>
#include <botan/mac.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/x509_key.h>

#include <memory>
#include <string>

class BareCrypto
{
public:
    BareCrypto(const QString &publicPem, const QString &privatePem, const QString &password)
        : publicText(publicPem.toStdString())
        , privateText(privatePem.toStdString())
        , passphrase(password.toStdString())
    {
        Botan::DataSource_Memory publicSource(publicText);
        publicKey.reset(Botan::X509::load_key(publicSource));
        Botan::DataSource_Memory privateSource(privateText);
        privateKey = Botan::PKCS8::load_key(privateSource, passphrase);
        encryptor = std::make_unique<Botan::PK_Encryptor_EME>(*publicKey, rng, "EME1(SHA-256)");
        decryptor = std::make_unique<Botan::PK_Decryptor_EME>(*privateKey, rng, "EME1(SHA-256)");
        kdf = Botan::KDF::create_or_throw("KDF2(SHA-256)");
        encryptMode = Botan::Cipher_Mode::create_or_throw("CAST-128/CBC/PKCS7", Botan::ENCRYPTION);
        decryptMode = Botan::Cipher_Mode::create_or_throw("CAST-128/CBC/PKCS7", Botan::DECRYPTION);
        mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
        secret = rng.random_vec(32);
        wrapped = encryptor->encrypt(secret, rng);
        wrappedText = Botan::base64_encode(wrapped);
        iv = kdf->derive_key(8, secret, "IV");
        cipherKey = kdf->derive_key(16, secret, "CAST");
        macKey = kdf->derive_key(16, secret, "MAC");
    }

    // The passage whose primitives the calls below run.
    void setPassage(const std::string &utf8)
    {
        plain = utf8;
        cipherText.assign(plain.begin(), plain.end());
        encryptMode->set_key(cipherKey);
        encryptMode->start(iv);
        encryptMode->finish(cipherText);
        cipherBase64 = Botan::base64_encode(cipherText);
    }

    // The primitives of encrypting the passage, `count` times.
    void encrypt(int count)
    {
        for (int i = 0; i < count; ++i) {
            sink += encryptor->encrypt(secret, rng).size();
            deriveKeys();
            Botan::secure_vector<uint8_t> buffer(plain.begin(), plain.end());
            encryptMode->set_key(cipherKey);
            encryptMode->start(iv);
            encryptMode->finish(buffer);
            authenticate();
            sink += Botan::base64_encode(wrapped).size();
            sink += Botan::base64_encode(buffer).size();
        }
    }

    // The primitives of decrypting the passage, `count` times.
    void decrypt(int count)
    {
        for (int i = 0; i < count; ++i) {
            sink += Botan::base64_decode(wrappedText).size();
            sink += decryptor->decrypt(wrapped).size();
            deriveKeys();
            Botan::secure_vector<uint8_t> buffer = Botan::base64_decode(cipherBase64);
            decryptMode->set_key(cipherKey);
            decryptMode->start(iv);
            decryptMode->finish(buffer);
            authenticate();
        }
    }

    // Reading the public key text and setting up the encryption.
    void loadPublicKey()
    {
        Botan::DataSource_Memory source(publicText);
        std::unique_ptr<Botan::Public_Key> key(Botan::X509::load_key(source));
        Botan::PK_Encryptor_EME encryptorOnce(*key, rng, "EME1(SHA-256)");
        sink += encryptorOnce.maximum_input_size();
    }

    // Opening the private key with its password and setting up the decryption.
    void loadPrivateKey()
    {
        Botan::DataSource_Memory source(privateText);
        const auto key = Botan::PKCS8::load_key(source, passphrase);
        Botan::PK_Decryptor_EME decryptorOnce(*key, rng, "EME1(SHA-256)");
        sink += key->key_length();
    }

    size_t sink = 0; // keeps the compiler from dropping the work

private:
    void deriveKeys()
    {
        sink += kdf->derive_key(8, secret, "IV").size();
        sink += kdf->derive_key(16, secret, "CAST").size();
        sink += kdf->derive_key(16, secret, "MAC").size();
    }

    void authenticate()
    {
        mac->set_key(macKey);
        mac->update(reinterpret_cast<const uint8_t *>(plain.data()), plain.size());
        sink += Botan::base64_encode(mac->final().data(), 12).size();
    }

    std::string publicText;
    std::string privateText;
    std::string passphrase;
    Botan::AutoSeeded_RNG rng;
    std::unique_ptr<Botan::Public_Key> publicKey;
    std::unique_ptr<Botan::Private_Key> privateKey;
    std::unique_ptr<Botan::PK_Encryptor_EME> encryptor;
    std::unique_ptr<Botan::PK_Decryptor_EME> decryptor;
    std::unique_ptr<Botan::KDF> kdf;
    std::unique_ptr<Botan::Cipher_Mode> encryptMode;
    std::unique_ptr<Botan::Cipher_Mode> decryptMode;
    std::unique_ptr<Botan::MessageAuthenticationCode> mac;
    Botan::secure_vector<uint8_t> secret;
    std::vector<uint8_t> wrapped;
    std::string wrappedText;
    Botan::secure_vector<uint8_t> iv;
    Botan::secure_vector<uint8_t> cipherKey;
    Botan::secure_vector<uint8_t> macKey;
    std::string plain;
    Botan::secure_vector<uint8_t> cipherText;
    std::string cipherBase64;
};
