// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamHarness.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <mpv/client.h>

#include <QTemporaryDir>

#include <future>

using namespace ombrel::test;

namespace {

// A real libmpv player with the bridge registered for "obvault". The stream is played
// as raw PCM into a file, so what libmpv read through the bridge can be compared.
class MpvPlayer {
public:
    // The options are set before mpv_initialize so that they hold from the start. They shut out
    // the user's configuration and scripts, and make libmpv write bare samples without a header or
    // real-time pacing. rawaudio takes the bytes as samples without probing for a format.
    MpvPlayer(const KelbrinLibrary& kb, const QString& pcmFile) : _handle(mpv_create()) {
        const std::string pcm = pcmFile.toStdString();
        for (const auto& [name, value] : {std::pair<const char*, const char*>{"config", "no"},
                                          {"terminal", "no"},
                                          {"load-scripts", "no"},
                                          {"ytdl", "no"},
                                          {"vo", "null"},
                                          {"ao", "pcm"},
                                          {"ao-pcm-file", pcm.c_str()},
                                          {"ao-pcm-waveheader", "no"},
                                          {"untimed", "yes"},
                                          {"demuxer", "rawaudio"}})
            mpv_set_option_string(_handle, name, value);
        // Leaves registered at -1, which the tests check before they load anything.
        if (mpv_initialize(_handle) < 0) return;
        registered = mpv_stream_cb_add_ro(_handle, "obvault", nullptr, kb.openFn());
    }
    ~MpvPlayer() { terminate(); }
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    void load(const char* uri) {
        const char* command[] = {"loadfile", uri, nullptr};
        mpv_command(_handle, command);
    }

    // The end-of-file event's reason, or -1 when none came within 20 s.
    int waitForEnd() {
        for (int waited = 0; waited < 200; ++waited) {
            // The event belongs to libmpv and lasts until the next wait on this handle, so the
            // reason is read out right away.
            mpv_event* e = mpv_wait_event(_handle, 0.1);
            if (e->event_id == MPV_EVENT_END_FILE)
                return static_cast<mpv_event_end_file*>(e->data)->reason;
        }
        return -1;
    }

    // Closes every stream: returns only once libmpv has closed them.
    void terminate() {
        if (_handle) mpv_terminate_destroy(_handle);
        // Lets a test terminate early: the destructor then finds no handle to destroy.
        _handle = nullptr;
    }

    int registered = -1;

private:
    mpv_handle* _handle;
};

class KelbrinMpv : public ::testing::Test {
protected:
    // Declared before program, so it is destroyed after it: ProgramSide still calls into the
    // library when it goes. A test's local player goes before both.
    KelbrinLibrary kb;
    ProgramSide program{kb};
    QTemporaryDir dir;
    // 300000 bytes are 75000 frames of 4 bytes, so no partial frame is lost at the end.
    const QByteArray audio = patternBytes(300000, 5); // whole 16-bit stereo frames
    static constexpr const char* kUri = "obvault://00112233445566778899aabbccddeeff";
};

TEST_F(KelbrinMpv, PlaysEveryByteServedThroughTheBridge) {
    program.serve(kUri, {audio});
    MpvPlayer player(kb, dir.filePath(QStringLiteral("out.pcm")));
    ASSERT_EQ(player.registered, 0);
    player.load(kUri);
    EXPECT_EQ(player.waitForEnd(), MPV_END_FILE_REASON_EOF);
    // Ends the output before the file is read, and closes the streams so that their close requests
    // are in the log.
    player.terminate();

    const QByteArray pcm = readFile(dir.filePath(QStringLiteral("out.pcm")));
    // The output's last block is filled up beyond the stream's end.
    EXPECT_TRUE(pcm.startsWith(audio));
    EXPECT_EQ(program.requestsWithCode(KB_REQUEST_CLOSE).size(),
              program.requestsWithCode(KB_REQUEST_OPEN).size());
}

TEST_F(KelbrinMpv, CancelReleasesAReadTheProgramNeverAnswers) {
    // One read is answered and the next is held, which leaves the player waiting for data.
    program.serve(kUri, {audio, Answer::fromOtherThread, 1});
    MpvPlayer player(kb, dir.filePath(QStringLiteral("out.pcm")));
    ASSERT_EQ(player.registered, 0);
    player.load(kUri);
    // The second read request in the log is the held one, so from here on libmpv has a read that
    // gets no answer.
    ASSERT_TRUE(program.waitFor([](const std::vector<Request>& log) {
        return std::count_if(log.begin(), log.end(),
                             [](const Request& r) { return r.code == KB_REQUEST_READ; }) >= 2;
    }));

    // Runs on another thread so that a player stuck in its read can be timed out instead of
    // hanging the test.
    auto stopped = std::async(std::launch::async, [&] { player.terminate(); });
    if (stopped.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "libmpv stayed blocked in a read";
        // Frees the stuck read after the failure is recorded, otherwise get() below would never
        // return.
        program.answerHeldReads(-1);
    }
    stopped.get();
    const std::vector<Request> log = program.requests();
    EXPECT_EQ(log.front(), (Request{1, KB_REQUEST_OPEN}));
    // Whole requests are compared, so a and b must be 0 too. The close being last shows that
    // nothing was asked of the stream after it.
    EXPECT_EQ(log.back(), (Request{1, KB_REQUEST_CLOSE}));
}

} // namespace
