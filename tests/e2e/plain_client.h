// TPlainClient: a client of the directory stand-in on a plain socket, which says only what a case gives it
// (tools/directory/client_bytes_testing.h has the module's bytes) and notes when the directory closes.
//
// - Connects at construction (IsConnected tells), with a receive buffer of `receiveBuffer` bytes (0: the
//   system's; a small one keeps what the directory pushes waiting at the directory's end).
// - Say: every byte, waiting for room; false once the connection is gone. SayNow: what goes now without
//   waiting; a refused send notes the end.
// - Hear(count, within): exactly count bytes, or what came before the end or `within`.
// - Unread: the bytes its system took that wait unread in its receive buffer.
// - HearNow: keeps what came (Heard) without waiting; Drop(most): reads up to `most` bytes that wait now and
//   drops them, the count read. Both note the end (ClosedAt); DrainSeesEnd drops all and tells the end.
// - Hello(testValue): the request, the directory's acceptance, the identification with that test value.
// - Since / Restart: when the case's clock for it started (its construction, or the last Restart).
// One thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

class TPlainClient {
public:
    using Clock = std::chrono::steady_clock;

    explicit TPlainClient(uint16_t port, int receiveBuffer = 0);
    ~TPlainClient();
    TPlainClient(const TPlainClient&) = delete;
    TPlainClient& operator=(const TPlainClient&) = delete;

    bool IsConnected() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    Clock::time_point Since() const { return m_since; }
    void Restart() { m_since = Clock::now(); }
    std::optional<Clock::time_point> ClosedAt() const { return m_closedAt; }
    const std::string& Heard() const { return m_heard; }
    size_t Unread() const;

    [[nodiscard]] bool Say(const std::string& bytes);
    void SayNow(const std::string& bytes);
    std::string Hear(size_t count, Clock::duration within);
    void HearNow();
    size_t Drop(size_t most);
    bool DrainSeesEnd();
    [[nodiscard]] bool Hello(uint16_t testValue);

private:
    int m_fd;
    Clock::time_point m_since;
    std::optional<Clock::time_point> m_closedAt;
    std::string m_heard;
};

// Waits up to `within` for input on the clients still open and reads it (HearNow); returns at once when
// none is open.
void HearAll(const std::vector<TPlainClient*>& clients, TPlainClient::Clock::duration within);

}  // namespace e2e
