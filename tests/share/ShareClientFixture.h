// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Await.h"
#include "PhonePeer.h"
#include "PhoneWire.h"
#include "SharePair.h"
#include "TryWait.h"
#include "core/Errors.h"
#include "core/share/VaultShareClient.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ombrel::test {

// A PC client paired with a phone on 127.0.0.1 whose answers the test writes itself,
// or leaves to the phone peer.
struct LinkedClient {
    std::shared_ptr<ShareChannel> channel;
    std::shared_ptr<VaultShareClient> client;
    std::shared_ptr<PhoneLink> phone;
    std::optional<QCoro::Task<void>> serving;

    LinkedClient() {
        const Linked linked = linkPhone();
        channel = linked.channel;
        phone = linked.phone;
        client = std::make_shared<VaultShareClient>(channel);
    }
    ~LinkedClient() {
        client->channel()->close();
        if (serving) await(std::move(*serving));
        // The read loop wakes on a later turn of the event loop to see the channel
        // closed; left waiting, it would outlive the test.
        QCoreApplication::sendPostedEvents();
    }

    void servePeer(PhonePeerOptions options) {
        serving.emplace(PhonePeer::serve(phone, std::move(options)));
    }

    // The next request the phone gets; none within `ms` (or the PC closed).
    std::optional<PhoneRequest> nextRequest(int ms = kHangGuardMs) {
        try {
            const std::optional<QByteArray> m = await(phone->receive(ms));
            if (!m) return std::nullopt;
            return decodeRequest(*m);
        } catch (const OmbrelError&) {
            return std::nullopt;
        }
    }
    void answer(ShareResponseType type, std::uint32_t id, bool last = false,
                const QByteArray& payload = {}) {
        phone->send(encodeResponse(type, id, last, payload));
    }
};

} // namespace ombrel::test
