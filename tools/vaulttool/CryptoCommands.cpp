// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include "V1Writer.h"
#include "core/Errors.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/VaultNames.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace ombrel::tool {

namespace {

// Prints a password's vault folder names, and encrypts or decrypts files and text with a key taken
// from a password file. The four cipher commands first get their key from keyForArgs, so a wrong
// password for a named version-3 vault stops them before input is read. File commands write
// through a QSaveFile, which replaces OUT at commit, so an exception on the way leaves an earlier
// OUT as it was. Text commands go from standard input to standard output.
QFile* openStdout() {
    auto* out = new QFile;
    out->open(stdout, QIODevice::WriteOnly);
    return out;
}

// A short count is an error as much as -1 is; the path serves the error message alone.
void writeAll(QIODevice& out, QByteArrayView bytes, const QString& path) {
    if (out.write(bytes.data(), bytes.size()) != bytes.size()) throw FileSystemError(out.errorString(), path);
}

QByteArray readAllStdin() {
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    return in.readAll();
}

} // namespace

AesKey keyForArgs(const Args& args) {
    const QString password = readPasswordFile(args.required("password-file"));
    const QString vault = args.value("vault");
    if (const auto salt = saltOfVaultName(vault)) {
        VaultSecrets secrets = deriveVaultSecretsNow(password, *salt);
        // The folder name is derived from the password and the salt held in the name, so deriving
        // it again and comparing proves the password before the data key is used.
        if (secrets.folderName != vault) throw OmbrelError("this password does not open the vault");
        return std::make_shared<AesEncrypt>(AesEncrypt::fromDataKey(secrets.dataKey));
    }
    return std::make_shared<AesEncrypt>(password);
}

int namesCommand(const Args& args) {
    const QString password = readPasswordFile(args.required("password-file"));
    QByteArray salt = newVaultSalt();
    if (args.has("salt")) {
        salt = QByteArray::fromHex(args.value("salt").toLatin1());
        // fromHex skips characters that are not hex and pads an odd count, so the size alone
        // proves little: 31 digits still give 16 bytes. Converting back yields 32 digits, which
        // differ from the 31 typed. Upper-case digits are accepted.
        if (salt.size() != 16 || salt.toHex() != args.value("salt").toLower().toLatin1())
            throw UsageError("--salt needs 32 hex digits");
    }
    const VaultSecrets secrets = deriveVaultSecretsNow(password, salt);
    std::printf("legacy %s\nv3 %s\n", qPrintable(getUserFolderName(password)), qPrintable(secrets.folderName));
    return 0;
}

int encryptCommand(const Args& args) {
    const AesKey key = keyForArgs(args);
    if (args.positional().size() != 2) throw UsageError("encrypt needs IN and OUT");
    const QString in = args.positional()[0], outPath = args.positional()[1];
    QFile input(in);
    openForReading(input);
    const QString format = args.value("format", "2");
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) throw FileSystemError(out.errorString(), outPath);
    if (format == "2") {
        V2Writer writer(out, *key);
        QByteArray buffer(qsizetype(kV2ChunkSize), Qt::Uninitialized);
        // One buffer is reused for each read, and the view passes just the n bytes read, as the
        // last read is usually shorter.
        for (qint64 n; (n = input.read(buffer.data(), buffer.size())) > 0;) writer.append(QByteArrayView(buffer.constData(), n));
        writer.finish();
    } else if (format == "1") {
        bool ok1 = true, ok2 = true;
        const qint64 chunk = args.value("chunk-size", "1048576").toLongLong(&ok1);
        const qint64 aesChunks = args.value("aes-chunks", "1").toLongLong(&ok2);
        if (!ok1 || !ok2) throw UsageError("--chunk-size and --aes-chunks need numbers");
        // Format 1 takes the whole input into memory, unlike the chunked loop above.
        writeAll(out, test::encodeV1(input.readAll(), *key, chunk, aesChunks), outPath);
    } else {
        throw UsageError("--format must be 1 or 2");
    }
    if (!out.commit()) throw FileSystemError(out.errorString(), outPath);
    return 0;
}

int decryptCommand(const Args& args) {
    const AesKey key = keyForArgs(args);
    if (args.positional().size() != 2) throw UsageError("decrypt needs IN and OUT");
    const QString in = args.positional()[0], outPath = args.positional()[1];
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) throw FileSystemError(out.errorString(), outPath);
    readAndDecryptByChunk(in, *key, [&](const EncryptedFileHeader& header, const QByteArray& chunk) {
        // Throwing here leaves the function before commit, so OUT is not replaced.
        if (!header.valid) throw FormatError("not a Ombrel vault file");
        writeAll(out, chunk, outPath);
        return true;
    });
    if (!out.commit()) throw FileSystemError(out.errorString(), outPath);
    return 0;
}

int encryptTextCommand(const Args& args) {
    const AesKey key = keyForArgs(args);
    // The input is not trimmed: a final newline becomes part of the encrypted text.
    const QString text = QString::fromUtf8(readAllStdin());
    std::unique_ptr<QFile> out(openStdout());
    writeAll(*out, encryptText(text, *key).toUtf8(), "-");
    return 0;
}

int decryptTextCommand(const Args& args) {
    const AesKey key = keyForArgs(args);
    // White space around the encrypted text, such as a newline from echo, is dropped; the
    // decrypted bytes go out with no newline added.
    const QByteArray text = readAllStdin().trimmed();
    std::unique_ptr<QFile> out(openStdout());
    writeAll(*out, decryptTextUtf8(text, *key), "-");
    return 0;
}

} // namespace ombrel::tool
