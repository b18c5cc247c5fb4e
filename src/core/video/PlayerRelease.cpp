// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/PlayerRelease.h"

#include <QCoreApplication>

#include <mpv/client.h>

#include <atomic>
#include <list>
#include <memory>
#include <thread>

namespace ombrel {

namespace {

struct Release {
    std::thread thread;
    std::atomic<bool> finished{false};
};

// Used on the UI thread only.
struct Releases {
    std::list<std::unique_ptr<Release>> running;

    void joinFinished() {
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->finished) {
                (*it)->thread.join();
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
    void joinAll() {
        for (const auto& release : running)
            release->thread.join();
        running.clear();
    }
    // Without an application object nothing waited for them yet.
    ~Releases() { joinAll(); }
};

Releases releases;

// Runs when the application object goes, while libmpv's last requests can still be
// posted to it. No UI thread answers reads any more: a demuxer still waiting for one
// is cancelled by libmpv after its 100 ms.
void joinAll() {
    releases.joinAll();
}

} // namespace

void releasePlayer(mpv_handle* handle) {
    if (!handle) return;
    mpv_set_wakeup_callback(handle, nullptr, nullptr);
    releases.joinFinished();
    // Once per application object: the list of routines empties when one goes.
    if (releases.running.empty()) {
        qRemovePostRoutine(joinAll);
        qAddPostRoutine(joinAll);
    }
    auto release = std::make_unique<Release>();
    Release* running = release.get();
    release->thread = std::thread([handle, running] {
        mpv_terminate_destroy(handle);
        running->finished = true;
    });
    releases.running.push_back(std::move(release));
}

int playersBeingReleased() {
    releases.joinFinished();
    return int(releases.running.size());
}

} // namespace ombrel
