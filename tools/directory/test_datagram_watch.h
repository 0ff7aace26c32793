// TTestDatagramWatch: one thread that listens for the clients' datagrams of every connection test under way
// (directory_connection_test.h), so that no test holds a thread of its own while it waits for one.
//
// Contract:
// - Start / Stop (the destructor stops). Stop ends the waits still under way, unheard, before it returns.
// - Add(key, socket, matches, ms, done): the socket is the watch's from then on (it closes it). It is read
//   without waiting and without the watch's lock, at most kDatagramsPerLook datagrams every kPollMs, until a datagram for which `matches` holds came (heard) or ms passed on
//   the monotonic clock; then done(heard) runs once, on the watch's thread, with no lock of the watch held.
//   False when the watch does not run: the socket is closed and done is never called.
// - Cut(key): the waits added under that key end, unheard, at the watch's next look (within kPollMs).
// - Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/winsock_startup.h"
#include "platform/base/types.h"
#include "platform/winsock/socket_api.h"

class TTestDatagramWatch {
public:
    using Matcher = std::function<bool(const BYTE*, DWORD)>;
    using Done = std::function<void(bool heard)>;
    static constexpr DWORD kPollMs = 5;
    static constexpr unsigned kDatagramsPerLook = 16;

    TTestDatagramWatch() = default;
    ~TTestDatagramWatch();
    TTestDatagramWatch(const TTestDatagramWatch&) = delete;
    TTestDatagramWatch& operator=(const TTestDatagramWatch&) = delete;

    void Start();
    void Stop();
    [[nodiscard]] bool Add(const void* key, SOCKET socket, Matcher matches, DWORD ms, Done done);
    void Cut(const void* key);

private:
    struct Wait {
        const void* key;  // compared only
        SOCKET socket;
        Matcher matches;
        std::chrono::steady_clock::time_point until;
        Done done;
    };
    void Run();
    // Whether a datagram for which the wait's matcher holds is among the next kDatagramsPerLook there now.
    static bool Heard(const Wait& wait);

    TWinsock m_winsock;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::list<Wait> m_waits;
    bool m_bRunning = false;
    std::thread m_thread;
};
