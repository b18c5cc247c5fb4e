// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneWire.h"

#include "core/Errors.h"

#include <QStringDecoder>
#include <QtEndian>

#include <nlohmann/json.hpp>

namespace ombrel::test {

namespace {

// Translates between raw bytes and message structs from the phone's end: requests are parsed,
// responses built, and an invitation text is unpacked from base64url JSON. Requests and responses
// put big-endian integers at fixed header positions, with the path or payload after them. Input
// that fails a check ends in a FormatError, including a base64 failure in the invitation text or
// in its key fields.
QByteArray fromBase64url(const std::string& text) {
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::Base64UrlEncoding |
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw FormatError("bad invitation");
    return *decoded;
}

} // namespace

PhoneRequest decodeRequest(const QByteArray& message) {
    if (message.size() < ShareRequest::kHeaderSize) throw FormatError("bad request");
    // Type at byte 0, id at 1 to 4, offset at 5 to 12, length at 13 to 16; the size check above
    // must come first. A message that is header alone gives an empty path.
    const auto* p = reinterpret_cast<const uchar*>(message.constData());
    PhoneRequest r;
    r.type = p[0];
    r.id = qFromBigEndian<std::uint32_t>(p + 1);
    r.offset = qFromBigEndian<std::uint64_t>(p + 5);
    r.length = qFromBigEndian<std::uint32_t>(p + 13);
    // Stateless makes a character cut off at the end count as an error instead of waiting for more
    // bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    r.path = utf8(message.sliced(ShareRequest::kHeaderSize));
    if (utf8.hasError()) throw FormatError("bad request");
    return r;
}

QByteArray encodeResponse(ShareResponseType type, std::uint32_t id, bool last,
                          const QByteArray& payload) {
    QByteArray out(ShareResponse::kHeaderSize, Qt::Uninitialized);
    auto* p = reinterpret_cast<uchar*>(out.data());
    // The top bit marks a response, so type 1 goes out as 0x81.
    p[0] = uchar(0x80 | std::uint8_t(type));
    qToBigEndian<std::uint32_t>(id, p + 1);
    p[5] = last ? 1 : 0;
    out.append(payload);
    return out;
}

ShareInvite decodeInvite(const QString& text) {
    if (!text.startsWith(QLatin1String(ShareInvite::kPrefix))) throw FormatError("bad invitation");
    const QByteArray json =
        fromBase64url(text.mid(qsizetype(sizeof(ShareInvite::kPrefix) - 1)).toStdString());
    // With exceptions off, broken JSON gives a discarded value, which fails the is_object() test
    // below.
    const auto object = nlohmann::ordered_json::parse(
        json.constData(), json.constData() + json.size(), nullptr, false);
    try {
        if (!object.is_object() || object.at("v") != ShareInvite::kVersion)
            throw FormatError("bad invitation");
        ShareInvite invite;
        invite.name = QString::fromStdString(object.at("n").get<std::string>());
        for (const auto& a : object.at("a"))
            invite.addresses << QString::fromStdString(a.get<std::string>());
        invite.port = object.at("p").get<quint16>();
        invite.publicKey = fromBase64url(object.at("k").get<std::string>());
        invite.psk = toSecureBytes(fromBase64url(object.at("s").get<std::string>()));
        invite.expiresAt = QDateTime::fromMSecsSinceEpoch(object.at("e").get<qint64>(), Qt::UTC);
        return invite;
    } catch (const nlohmann::json::exception&) {
        throw FormatError("bad invitation");
    }
}

} // namespace ombrel::test
