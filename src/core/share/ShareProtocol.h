// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>

// Constants of the network share that both ends, and the limits this end keeps,
// gathered so that the protocol document and the code cannot drift apart.
namespace ombrel::share {

// Mixed into the handshake hash by both ends; another label fails the handshake.
inline constexpr char kPrologue[] = "OmbrelShare-Noise-v1";

inline constexpr char kProtocolName[] = "Noise_NKpsk0_25519_ChaChaPoly_SHA256";

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kTagSize = 16;
// A frame's 16-bit length caps a body; a transport plaintext leaves room for the tag.
inline constexpr std::size_t kMaxFrameBody = 65535;
inline constexpr std::size_t kMaxPlaintext = kMaxFrameBody - kTagSize;
inline constexpr std::size_t kFrameHeader = 2;

// The phone must have sent its whole first frame by then.
inline constexpr std::chrono::milliseconds kHandshakeTimeout{10'000};

// Memory one connection may hold for received bytes. Before the PC's handshake
// message is out, only the first frame (header and at most 65,535 bytes) may be
// buffered: a peer has nothing else to say then. Afterwards, frames that arrived
// but were not yet taken by the reader, plus the incomplete frame, may reach this
// many bytes: twice the largest answer the PC asks for at once (4 MiB of `read`).
inline constexpr std::size_t kMaxUnreadBytes = 8u << 20;
// Bytes taken from the socket per turn of the event loop, so one turn never holds
// more than this beyond the limit above.
inline constexpr std::size_t kSocketReadChunk = 256u << 10;

// How long the phone may go without progress on a request: from the request, or from
// the last piece of its answer (or of the answer to a request sent before it that is
// still waiting), to the next. A database copy waits longer: the phone may read the
// whole file before it sends the first piece.
inline constexpr std::chrono::milliseconds kAnswerDeadline{10'000};
inline constexpr std::chrono::milliseconds kDatabaseDeadline{30'000};

} // namespace ombrel::share
