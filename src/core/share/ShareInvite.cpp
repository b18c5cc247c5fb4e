// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/ShareInvite.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

// Packs an invitation into one line of text: the binary keys become base64url strings inside a
// JSON object, which is itself base64url encoded and put behind the prefix.
std::string base64url(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding).toStdString();
}

} // namespace

QString ShareInvite::encode() const {
    nlohmann::ordered_json addressList = nlohmann::ordered_json::array();
    for (const QString& a : addresses)
        addressList.push_back(a.toStdString());
    // An ordered_json keeps insertion order, so these assignments fix the key order; a plain json
    // would sort the keys by name.
    nlohmann::ordered_json json;
    json["v"] = kVersion;
    json["n"] = name.toStdString();
    json["a"] = std::move(addressList);
    json["p"] = port;
    json["k"] = base64url(publicKey);
    json["s"] = base64url(view(psk));
    json["e"] = expiresAt.toMSecsSinceEpoch();
    const std::string text = json.dump();
    return QLatin1String(kPrefix) + QString::fromLatin1(QByteArray::fromStdString(text).toBase64(
                                        QByteArray::Base64UrlEncoding));
}

} // namespace ombrel
