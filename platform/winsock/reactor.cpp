#include "platform/winsock/reactor.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/winsock/socket_object.h"

namespace winsock::detail {
namespace {

class Reactor {
public:
    Reactor() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
        if (m_epoll < 0) return;
        std::thread thread([this] { Run(); });
        pthread_setname_np(thread.native_handle(), "winsock-io");
        // The reactor lives as long as the process; its thread is never joined.
        thread.detach();
    }

    bool Watch(int fd, SOCKET handle) {
        if (m_epoll < 0) return false;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.u64 = static_cast<uint64_t>(handle);
        return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    void Unwatch(int fd) {
        if (m_epoll >= 0) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    }

private:
    void Run() {
        epoll_event events[64];
        for (;;) {
            const int count = ::epoll_wait(m_epoll, events, 64, -1);
            if (count < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (int i = 0; i < count; ++i) {
                // A socket closed since the event was raised is no longer in the table: nothing to do.
                if (auto socket =
                        kernel::FindObject<SocketObject>(reinterpret_cast<HANDLE>(events[i].data.u64))) {
                    socket->OnSelectReady();
                }
            }
        }
    }

    const int m_epoll;
};

// Made on first use and never destroyed: its thread runs until the process ends.
Reactor& TheReactor() {
    static Reactor* reactor = new Reactor;
    return *reactor;
}

}  // namespace

bool Watch(int fd, SOCKET handle) {
    return TheReactor().Watch(fd, handle);
}

void Unwatch(int fd) {
    TheReactor().Unwatch(fd);
}

}  // namespace winsock::detail
