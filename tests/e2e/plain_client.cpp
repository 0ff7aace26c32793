/*
 * Connects a TCP socket to a loopback port at construction and then moves raw bytes in two styles:
 * blocking Say and Hear for scripted exchanges, and non-blocking SayNow, HearNow and Drop, which
 * note in m_closedAt when the peer closed or the socket failed. Once that time is set, the
 * non-blocking calls do nothing more. Hello chains Say and Hear into the three-step handshake, and
 * HearAll polls several clients at once and lets each one with input read it.
 */
#include "tests/e2e/plain_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/directory/client_bytes_testing.h"

namespace e2e {

TPlainClient::TPlainClient(uint16_t port, int receiveBuffer)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_since(Clock::now()) {
    // The receive buffer is set before connect so the size holds for the connection; a refused
    // size is ignored and the system's stays.
    if (m_fd >= 0 && receiveBuffer > 0)
        (void)::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // When the socket or the connect fails, m_fd stays -1, so IsConnected is false and every later
    // call is a no-op or returns false or empty.
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TPlainClient::~TPlainClient() {
    if (m_fd >= 0) ::close(m_fd);
}

size_t TPlainClient::Unread() const {
    int unread = 0;
    // A failed ioctl or a closed socket reads as 0 bytes.
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &unread) == 0 && unread > 0 ? static_cast<size_t>(unread) : 0;
}

bool TPlainClient::Say(const std::string& bytes) {
    // MSG_NOSIGNAL turns a closed peer into false instead of SIGPIPE; a partial send also counts
    // as failure.
    return m_fd >= 0 &&
           ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void TPlainClient::SayNow(const std::string& bytes) {
    if (m_closedAt || m_fd < 0) return;
    // EAGAIN, meaning the send buffer is full, loses these bytes without noting an end; any other
    // error marks the connection closed.
    if (::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
        m_closedAt = Clock::now();
}

std::string TPlainClient::Hear(size_t count, Clock::duration within) {
    std::string heard;
    const auto end = Clock::now() + within;
    // Polls in 100 ms steps so the deadline is checked again.
    while (m_fd >= 0 && heard.size() < count && Clock::now() < end) {
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        char bytes[256];
        // Each recv is capped at the bytes still wanted, so none past count is taken: with count
        // 10 and 8 heard, at most 2 are read.
        const ssize_t got = ::recv(m_fd, bytes, std::min(sizeof bytes, count - heard.size()), 0);
        if (got <= 0) break;
        heard.append(bytes, static_cast<size_t>(got));
    }
    return heard;
}

void TPlainClient::HearNow() {
    char bytes[4096];
    while (!m_closedAt && m_fd >= 0) {
        const ssize_t got = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0) {
            m_heard.append(bytes, static_cast<size_t>(got));
            continue;
        }
        // A recv of 0 is the peer's orderly close.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) m_closedAt = Clock::now();
        return;
    }
}

size_t TPlainClient::Drop(size_t most) {
    char bytes[16384];
    size_t read = 0;
    while (!m_closedAt && m_fd >= 0 && read < most) {
        const ssize_t got = ::recv(m_fd, bytes, std::min(sizeof bytes, most - read), MSG_DONTWAIT);
        if (got > 0) {
            read += static_cast<size_t>(got);
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) m_closedAt = Clock::now();
        break;
    }
    return read;
}

bool TPlainClient::DrainSeesEnd() {
    // Loops until a Drop reads nothing, which means either nothing waits or the end was noted.
    while (Drop(SIZE_MAX) > 0) {
    }
    return m_closedAt.has_value();
}

bool TPlainClient::Hello(uint16_t testValue) {
    using standin_testing::HelloHeader;
    // The identification goes out only after the reply matches the accepted header byte for byte
    // within 30 s.
    return Say(HelloHeader(TINetConnectionHeader::kConnectionRequest)) &&
           Hear(TINetConnectionHeader::kSize, std::chrono::seconds(30)) ==
               HelloHeader(TINetConnectionHeader::kAccepted) &&
           Say(HelloHeader(TINetConnectionHeader::kIdentification, testValue));
}

void HearAll(const std::vector<TPlainClient*>& clients, TPlainClient::Clock::duration within) {
    std::vector<pollfd> waits;
    std::vector<TPlainClient*> open;
    for (TPlainClient* client : clients) {
        if (client->ClosedAt() || !client->IsConnected()) continue;
        waits.push_back({client->Fd(), POLLIN, 0});
        open.push_back(client);
    }
    if (waits.empty()) return;  // nothing can come
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(within).count();
    // A negative `within` is clamped to 0, so poll returns at once. open[i] is the client for
    // waits[i].
    if (::poll(waits.data(), waits.size(), static_cast<int>(std::max<long long>(ms, 0))) <= 0) return;
    for (size_t i = 0; i < waits.size(); ++i)
        if (waits[i].revents != 0) open[i]->HearNow();
}

}  // namespace e2e
