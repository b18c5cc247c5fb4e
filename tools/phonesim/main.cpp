// SPDX-License-Identifier: GPL-3.0-or-later
// ombrel-phonesim: the phone's side of a network share, for tests and for developers
// without a phone. It reads the PC's invitation, connects (to 127.0.0.1 unless told
// otherwise), runs the handshake and serves one vault of a local data folder read-only.
#include "../vaulttool/Args.h"

#include "PhoneLink.h"
#include "PhonePeer.h"
#include "PhoneWire.h"
#include "core/Errors.h"
#include "core/store/DataLocations.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

using namespace ombrel;
using namespace ombrel::test;
using ombrel::tool::Args;
using ombrel::tool::UsageError;

namespace {

// Parses the options into two settings objects, one for the link and its handshake and one for
// what is served, then connects as the phone and answers until the sharing ends. main() starts
// session(), which awaits run() and turns its outcome into the exit status: 0 after a normal end,
// 2 for wrong usage, 1 for other errors. The misbehaviour switches only change fields of those
// settings, apart from --silent, which also makes run() skip serving.
const char* kUsage =
    "usage: ombrel-phonesim (--invite TEXT | --invite-file F) --data-dir D [options]\n"
    "  --vault NAME        the shared vault's folder in D (default: the only one there)\n"
    "  --host ADDRESS      where to connect (default 127.0.0.1; the invitation's addresses are "
    "never used)\n"
    "  --port P            the port (default: the invitation's)\n"
    "  --name NAME         the phone's name in the handshake (default \"Phone Simulator\")\n"
    "  --piece-size N      bytes per data response (default the largest)\n"
    "misbehaviour:\n"
    "  --wrong-psk         a psk other than the invitation's\n"
    "  --wrong-prologue    another protocol label\n"
    "  --silent            connect and send nothing\n"
    "  --slow MS           send the first message one byte every MS milliseconds\n"
    "  --delay MS          wait MS milliseconds before every response\n"
    "  --interleave        interleave the data pieces of requests that come together\n"
    "  --bad-response KIND replace the first response: short, high-bit or type\n"
    "  --refuse REASON     refuse the share instead of allowing it\n"
    "  --stop-at N         stop sharing instead of answering request N\n"
    "  --no-allow          never send the allowed message\n";

// --invite wins when both are given. Text from a file is trimmed, so the newline an editor leaves
// at its end does not reach decodeInvite(); text from the command line is passed as it is.
QString inviteText(const Args& args) {
    if (args.has("invite")) return args.value("invite");
    QFile file(args.required("invite-file"));
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(file.errorString(), file.fileName());
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Without --vault the choice must be unambiguous: a data folder with none or with two vaults is a
// usage error. A name that is given is returned unchecked.
QString sharedVault(const Args& args, const QString& dataDir) {
    if (args.has("vault")) return args.value("vault");
    const QStringList vaults = DataLocations::vaultsIn(dataDir);
    if (vaults.size() != 1)
        throw UsageError("--vault is needed: the data folder holds " +
                         std::to_string(vaults.size()) + " vaults");
    return vaults.first();
}

// Rejects text, an empty value, negatives and anything beyond the range of int, so "12" gives 12
// while "-1" and "5ms" throw. The fallback is returned without these checks.
int number(const Args& args, const QString& name, int fallback) {
    if (!args.has(name)) return fallback;
    bool ok = false;
    const int n = args.value(name).toInt(&ok);
    if (!ok || n < 0) throw UsageError("--" + name.toStdString() + " needs a number");
    return n;
}

QCoro::Task<int> run(QStringList arguments) {
    // Switches that take no value must be listed here; Args would otherwise swallow the next
    // argument as the value of the switch.
    const Args args(arguments, {"wrong-psk", "wrong-prologue", "silent", "interleave", "no-allow"});
    const ShareInvite invite = decodeInvite(inviteText(args));

    PhoneLinkOptions link;
    link.host = args.value("host", QStringLiteral("127.0.0.1"));
    link.port = quint16(number(args, "port", invite.port));
    link.pcPublicKey = invite.publicKey;
    link.psk = invite.psk;
    // Flipping one bit guarantees a key that differs: a first byte of 0x41 becomes 0x40.
    if (args.has("wrong-psk")) link.psk[0] ^= 0x01;
    if (args.has("wrong-prologue")) link.prologue = "OmbrelShare-Noise-v0";
    link.silent = args.has("silent");
    link.byteDelay = std::chrono::milliseconds(number(args, "slow", 0));
    nlohmann::ordered_json hello;
    hello["name"] = args.value("name", QStringLiteral("Phone Simulator")).toStdString();
    link.hello = QByteArray::fromStdString(hello.dump());

    PhonePeerOptions peer;
    peer.dataDir = args.required("data-dir");
    peer.vaultName = sharedVault(args, peer.dataDir);
    peer.pieceSize = number(args, "piece-size", int(peer.pieceSize));
    if (peer.pieceSize < 1 || std::size_t(peer.pieceSize) > share::kMaxPlaintext - 6)
        throw UsageError("--piece-size is out of range");
    peer.allow = !args.has("no-allow");
    peer.refuse = args.value("refuse");
    peer.stopAt = number(args, "stop-at", 0);
    peer.interleave = args.has("interleave");
    peer.responseDelay = std::chrono::milliseconds(number(args, "delay", 0));
    if (args.has("bad-response")) {
        const std::map<QString, BadResponse> kinds = {{"short", BadResponse::tooShort},
                                                      {"high-bit", BadResponse::highBitClear},
                                                      {"type", BadResponse::typeAboveFive}};
        const auto kind = kinds.find(args.value("bad-response"));
        if (kind == kinds.end()) throw UsageError("--bad-response is short, high-bit or type");
        peer.badResponse = kind->second;
    }

    auto connecting = PhoneLink::connect(link);
    const std::shared_ptr<PhoneLink> phone = co_await connecting;
    if (link.silent) {
        std::printf("connected, silent\n");
        // Output to a pipe is buffered in blocks; without the flush a reading program would not
        // see the line while this one waits.
        std::fflush(stdout);
        auto closing = phone->waitClosed(-1);
        co_await closing;
        std::printf("closed by the PC\n");
        co_return 0;
    }
    std::printf("code %s\npc %s\n", qPrintable(phone->code()), phone->pcHello().constData());
    std::fflush(stdout);
    auto serving = PhonePeer::serve(phone, peer);
    co_await serving;
    std::printf("ended\n");
    co_return 0;
}

// Takes the arguments by value, as a reference could dangle once the coroutine suspends. `status`
// must outlive it, which main() ensures by staying in exec() until the exit queued here.
QCoro::Task<void> session(QStringList arguments, int* status) {
    try {
        auto running = run(std::move(arguments));
        *status = co_await running;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s\n%s", e.what(), kUsage);
        *status = 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        *status = 1;
    }
    // A bad option can end run() before the event loop has started, when a direct exit() would be
    // lost and exec() would then never return. The queued call waits for the loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(); }, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Starts as a failure, so a loop that ends before session() has stored a result does not
    // report success.
    int status = 1;
    auto task = session(arguments, &status);
    app.exec();
    return status;
}
