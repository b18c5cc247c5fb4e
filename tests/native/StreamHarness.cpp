// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamHarness.h"

#include <algorithm>
#include <atomic>

namespace ombrel::test {

namespace {
// Stands in for both ends of the native bridge. The library's callback carries no user data, so
// this pointer leads it to the ProgramSide, which logs the request and then answers it at once,
// queues it for a responder thread or holds it back. PlayerStream drives the other end through the
// functions that the open call filled in. The mutex guards the log, sources, open streams and
// queues, and is released before any call into the library.
std::atomic<ProgramSide*> current{nullptr};
}

const char* answerName(Answer how) {
    switch (how) {
    case Answer::fromOtherThread:
        return "FromOtherThread";
    case Answer::insideCallback:
        return "InsideCallback";
    case Answer::late:
        return "Late";
    }
    return "?";
}

ProgramSide::ProgramSide(const KelbrinLibrary& kb, int responders) : _kb(kb) {
    for (int i = 0; i < responders; ++i)
        _responders.emplace_back([this] { _respond(); });
    // Set before the callback is registered, so that the first request already finds its object.
    current = this;
    _kb.init(&ProgramSide::_callback);
}

ProgramSide::~ProgramSide() {
    // The callback goes first, so that no new request is sent here while the responders are being
    // stopped.
    _kb.init(nullptr);
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    for (auto& t : _responders)
        t.join();
    current = nullptr;
}

void ProgramSide::serve(const std::string& uri, Source source) {
    std::lock_guard lock(_mutex);
    _sources[uri] = std::move(source);
}

std::vector<Request> ProgramSide::requests() const {
    std::lock_guard lock(_mutex);
    return _log;
}

std::vector<Request> ProgramSide::requestsWithCode(std::uint64_t code) const {
    std::vector<Request> out;
    for (const Request& r : requests())
        if (r.code == code) out.push_back(r);
    return out;
}

bool ProgramSide::waitFor(const std::function<bool(const std::vector<Request>&)>& done) const {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(20), [&] { return done(_log); });
}

void ProgramSide::answerHeldReads(std::int64_t length) {
    std::vector<Request> held;
    {
        std::lock_guard lock(_mutex);
        // Taking the list under the lock and replying after it keeps the mutex free during the
        // library calls, and no read is answered twice.
        held.swap(_held);
    }
    for (const Request& r : held)
        _kb.replyRead(r.id, nullptr, length);
}

void ProgramSide::_callback(std::uint64_t id, std::uint64_t code, std::uint64_t a,
                            std::uint64_t b) {
    if (ProgramSide* self = current) self->_handle({id, code, a, b});
}

// Runs on the calling player thread, which holds the stream's lock inside the library:
// the library is only called here without this object's mutex held.
void ProgramSide::_handle(const Request& r) {
    const std::string uri = r.code == KB_REQUEST_OPEN ? _kb.uri(r.id) : std::string();
    Answer how = Answer::fromOtherThread;
    {
        std::lock_guard lock(_mutex);
        _log.push_back(r);
        _changed.notify_all();
        if (r.code == KB_REQUEST_OPEN) {
            if (auto it = _sources.find(uri); it != _sources.end()) {
                // A copy per stream: serving the same URI anew does not change a stream already
                // open.
                _open[r.id] = it->second;
                how = it->second.how;
            }
        } else if (r.code == KB_REQUEST_CLOSE) {
            _open.erase(r.id);
            return;
        } else if (auto it = _open.find(r.id); it != _open.end()) {
            how = it->second.how;
            // Compares the count before this read. With readsAnswered at 1, the first read (0) is
            // answered and the second (1) is held.
            if (_reads[r.id]++ >= it->second.readsAnswered) {
                _held.push_back(r);
                return;
            }
        }
        if (how != Answer::insideCallback) {
            _jobs.push_back({r, how == Answer::late});
            _changed.notify_all();
            return;
        }
    }
    _answer(r);
}

void ProgramSide::_answer(const Request& r) {
    Source source;
    bool known = false;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _open.find(r.id); it != _open.end()) {
            source = it->second; // shares the bytes, no copy
            known = true;
        }
    }
    if (r.code == KB_REQUEST_OPEN) {
        _kb.replyOpen(r.id, known ? source.bytes.size() : -1);
        return;
    }
    const auto position = std::int64_t(r.a);
    const std::int64_t available =
        known ? std::max<std::int64_t>(source.bytes.size() - position, 0) : 0;
    // With 10 bytes served, position 8, a request for 4 and 2 extra bytes, this is min(6, 2) = 2.
    // At or past the end it is 0.
    const std::int64_t length = std::min(std::int64_t(r.b) + source.extraBytes, available);
    _kb.replyRead(r.id, reinterpret_cast<const std::uint8_t*>(source.bytes.constData()) + position,
                  length);
}

void ProgramSide::_respond() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _changed.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            // Stopping takes precedence over the queue, so jobs still waiting are dropped
            // unanswered.
            if (_stopping) return;
            job = _jobs.front();
            _jobs.pop_front();
        }
        if (job.late) std::this_thread::sleep_for(lateBy);
        _answer(job.request);
    }
}

// Members are initialised in declaration order: info is zeroed and _uri stored before the open
// call uses both.
PlayerStream::PlayerStream(const KelbrinLibrary& kb, std::string uri)
    : _uri(std::move(uri)), _openResult(kb.openFn()(nullptr, _uri.data(), &info)) {}

PlayerStream::~PlayerStream() {
    // A refused open leaves no stream to close.
    if (_openResult == 0) close();
}

void PlayerStream::close() {
    if (_closed) return;
    _closed = true;
    info.close_fn(info.cookie);
}

} // namespace ombrel::test
