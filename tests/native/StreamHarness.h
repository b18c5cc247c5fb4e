// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "KelbrinLibrary.h"

#include <QByteArray>

#include <mpv/stream_cb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::test {

struct Request {
    std::uint64_t id = 0, code = 0, a = 0, b = 0;
    bool operator==(const Request&) const = default;
};

// Where the program's answer to a request comes from.
enum class Answer {
    fromOtherThread, // a responder thread, soon after the callback returned
    insideCallback,  // synchronously, before the callback returns
    late,            // a responder thread, after a pause
};

const char* answerName(Answer how);
inline void PrintTo(Answer how, std::ostream* os) {
    *os << answerName(how);
}

// What the program serves under one URI.
struct Source {
    QByteArray bytes;
    Answer how = Answer::fromOtherThread;
    // Reads answered before every further read request is kept unanswered.
    std::int64_t readsAnswered = std::numeric_limits<std::int64_t>::max();
    // Bytes offered beyond what a read asked for (still within the source).
    std::int64_t extraBytes = 0;
};

// Plays the program behind the bridge: registers its callback with the library, logs
// every request and answers opens and reads from the sources it serves. Unknown URIs
// are refused. Only one instance may exist at a time (the callback has no user data).
class ProgramSide {
public:
    explicit ProgramSide(const KelbrinLibrary& kb, int responders = 2);
    ~ProgramSide();
    ProgramSide(const ProgramSide&) = delete;
    ProgramSide& operator=(const ProgramSide&) = delete;

    void serve(const std::string& uri, Source source);
    std::vector<Request> requests() const;
    std::vector<Request> requestsWithCode(std::uint64_t code) const;
    // Waits (at most 20 s) until the log satisfies the predicate.
    bool waitFor(const std::function<bool(const std::vector<Request>&)>& done) const;
    // Answers every read kept unanswered with this length (no data).
    void answerHeldReads(std::int64_t length);

    std::chrono::microseconds lateBy{5000};

private:
    struct Job {
        Request request;
        bool late;
    };
    static void _callback(std::uint64_t id, std::uint64_t code, std::uint64_t a, std::uint64_t b);
    void _handle(const Request& r);
    void _answer(const Request& r);
    void _respond();

    const KelbrinLibrary& _kb;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Request> _log;
    std::map<std::string, Source> _sources;
    std::map<std::uint64_t, Source> _open;        // by stream id
    std::map<std::uint64_t, std::int64_t> _reads; // reads seen per stream id
    std::vector<Request> _held;
    std::deque<Job> _jobs;
    bool _stopping = false;
    std::vector<std::thread> _responders;
};

// Plays libmpv for one stream: calls the functions the bridge's open function fills
// into a real mpv_stream_cb_info, from whatever thread calls these members.
class PlayerStream {
public:
    PlayerStream(const KelbrinLibrary& kb, std::string uri);
    ~PlayerStream();
    PlayerStream(const PlayerStream&) = delete;
    PlayerStream& operator=(const PlayerStream&) = delete;

    int openResult() const { return _openResult; }
    std::int64_t read(char* buffer, std::uint64_t count) {
        return info.read_fn(info.cookie, buffer, count);
    }
    std::int64_t seek(std::int64_t offset) { return info.seek_fn(info.cookie, offset); }
    std::int64_t size() { return info.size_fn(info.cookie); }
    void cancel() { info.cancel_fn(info.cookie); }
    void close();

    mpv_stream_cb_info info{};

private:
    std::string _uri;
    int _openResult;
    bool _closed = false;
};

} // namespace ombrel::test
