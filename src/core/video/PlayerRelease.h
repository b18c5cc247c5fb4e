// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

struct mpv_handle;

namespace ombrel {

// Destroys a libmpv player without holding up the UI thread. Destroying a player
// stops its demuxer thread, which may be waiting for a read of the stream bridge that
// only the UI thread answers: destroyed on the UI thread, libmpv would give that read
// 100 ms and then cancel it, and the screens would freeze meanwhile. Here libmpv is
// destroyed on a thread of its own while the UI thread goes on answering; its streams
// close as usual. The handle must not be used after the call. Wakeups of the player
// stop at once.
void releasePlayer(mpv_handle* handle);

// Players handed to releasePlayer whose libmpv has not finished yet. The ones still
// running when the application object goes are waited for then.
int playersBeingReleased();

} // namespace ombrel
