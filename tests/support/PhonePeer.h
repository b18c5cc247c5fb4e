// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneLink.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace ombrel::test {

// A malformed answer the phone can put in place of its first response.
enum class BadResponse {
    none,
    tooShort,     // 5 bytes: "bad response"
    highBitClear, // first byte 0x06: "bad response"
    typeAboveFive // first byte 0x86: "bad response type"
};

// A request answered wrongly, in ways a broken or hostile phone might.
enum class WrongAnswer {
    none,
    silence,       // nothing at all; the connection stays open
    wrongId,       // the whole answer, under another request's id
    stallMidFrame, // a frame that announces 60,000 bytes, 100 of them, then nothing more
    asData,        // an `info` sent as `data` pieces of its text
    tooManyBytes,  // one byte more than a `read` asked for
    resetMidRead,  // the first half of the pieces, then the connection reset
};

// What the phone shares and how it answers.
struct PhonePeerOptions {
    QString dataDir;   // a data folder: vault folders with their ".db" files beside
    QString vaultName; // the shared vault: its folder name in dataDir
    // Payload bytes per `data` response (at most a transport message minus the header).
    qsizetype pieceSize = qsizetype(share::kMaxPlaintext) - 6;
    // Sends `allowed` (with the vault's salt for a version-3 vault) after the handshake.
    bool allow = true;
    // Sends `refused` with this reason instead of `allowed`, then ends.
    QString refuse;
    // Sends `stopped` instead of answering request number N (1-based), then ends.
    int stopAt = 0;
    // The pieces of requests answered with `data` go out interleaved: a request
    // waits for the next one (or a short pause) and their pieces alternate.
    bool interleave = false;
    // Sends this instead of the first response it owes.
    BadResponse badResponse = BadResponse::none;
    // Waits this long before every response.
    std::chrono::milliseconds responseDelay{0};
    // How requests of the type `wrongOn` (a ShareRequestType code, 0 for every type)
    // are answered; each after the first too.
    WrongAnswer wrongAnswer = WrongAnswer::none;
    int wrongOn = 0;
};

// The phone app's side of a share, serving one vault of a data folder read-only:
// `open` says whether a name is the shared vault's, `getDb` sends its database,
// `list` a folder's entries, `read` a byte range, failures an `error`; `bye` ends.
class PhonePeer {
public:
    // Runs until the PC says goodbye or closes; the link is closed afterwards.
    static QCoro::Task<void> serve(std::shared_ptr<PhoneLink> link, PhonePeerOptions options);
};

} // namespace ombrel::test
