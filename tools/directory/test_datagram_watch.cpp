#include "tools/directory/test_datagram_watch.h"

#include <utility>

#include "net/tester/connection_test_message.h"

TTestDatagramWatch::~TTestDatagramWatch() {
    Stop();
}

void TTestDatagramWatch::Start() {
    std::lock_guard lock(m_lock);
    if (m_bRunning) return;
    m_bRunning = true;
    m_thread = std::thread([this] { Run(); });
}

void TTestDatagramWatch::Stop() {
    {
        std::lock_guard lock(m_lock);
        m_bRunning = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool TTestDatagramWatch::Add(const void* key, SOCKET socket, Matcher matches, DWORD ms, Done done) {
    ULONG nonBlocking = 1;
    const bool readable = winsock::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
    {
        std::lock_guard lock(m_lock);
        if (m_bRunning && readable) {
            m_waits.push_back({key, socket, std::move(matches),
                               std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                               std::move(done)});
            m_wake.notify_all();
            return true;
        }
    }
    winsock::closesocket(socket);
    return false;
}

void TTestDatagramWatch::Cut(const void* key) {
    std::lock_guard lock(m_lock);
    for (Wait& wait : m_waits)
        if (wait.key == key) wait.until = std::chrono::steady_clock::time_point::min();
}

bool TTestDatagramWatch::Heard(const Wait& wait) {
    for (unsigned read = 0; read < kDatagramsPerLook; ++read) {
        BYTE datagram[kTestDatagramCapacity];
        sockaddr_in from{};
        int length = sizeof from;
        const int got = winsock::recvfrom(wait.socket, reinterpret_cast<char*>(datagram), sizeof datagram, 0,
                                          reinterpret_cast<sockaddr*>(&from), &length);
        if (got >= 0) {
            if (wait.matches(datagram, static_cast<DWORD>(got))) return true;
            continue;
        }
        if (WSAGetLastError() != WSAEMSGSIZE) return false;  // nothing more now (a longer one is dropped)
    }
    return false;  // the rest at the next look
}

void TTestDatagramWatch::Run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_waits.empty())
            m_wake.wait(lock, [&] { return !m_bRunning || !m_waits.empty(); });
        else
            m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs), [&] { return !m_bRunning; });
        const bool running = m_bRunning;
        // The waits there now; Add only appends and only this thread removes, so they stay where they are
        // while the sockets are read without the lock (a socket, its key and its matcher never change).
        std::vector<std::list<Wait>::iterator> looked;
        for (auto wait = m_waits.begin(); wait != m_waits.end(); ++wait) looked.push_back(wait);
        std::vector<bool> heard(looked.size(), false);
        if (running) {
            lock.unlock();
            for (size_t i = 0; i < looked.size(); ++i) heard[i] = Heard(*looked[i]);
            lock.lock();
        }
        // Ended under the lock, so that Cut finds every wait under way.
        std::list<Wait> ended;
        std::vector<bool> endedHeard;
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < looked.size(); ++i) {
            if (running && !heard[i] && now < looked[i]->until && m_bRunning) continue;
            ended.splice(ended.end(), m_waits, looked[i]);
            endedHeard.push_back(heard[i]);
        }
        lock.unlock();
        size_t i = 0;
        for (Wait& wait : ended) {
            winsock::closesocket(wait.socket);
            wait.done(endedHeard[i++]);
        }
        ended.clear();
        lock.lock();
        if (!running) return;  // every wait ended above; Add takes none any more
    }
}
