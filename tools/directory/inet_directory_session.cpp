#include "tools/directory/inet_directory_session.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "appconn/inet/inet_connection_header.h"
#include "net/channels/stream_channel.h"
#include "net/framing/frame_limit.h"
#include "platform/kernel/clock.h"
#include "tools/directory/acknowledged_bytes.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/inet_directory_methods.h"
#include "tools/directory/inet_directory_server.h"

namespace {

constexpr WORD kConnectionTestValue = 255;

}  // namespace

TINetDirectorySession::TINetDirectorySession(TINetDirectoryServer& server, unsigned id,
                                             std::unique_ptr<TChannel> channel)
    : m_server(server),
      m_id(id),
      m_channel(std::move(channel)),
      m_service(std::make_unique<TTCPService>()),
      m_pace(server.Options().sendTimeoutMs) {
    SetPhase(Phase::kHello);  // the server's watch may look before Start
}

TINetDirectorySession::~TINetDirectorySession() {
    Close();
}

std::string TINetDirectorySession::Name() const {
    return "connection " + std::to_string(m_id);
}

void TINetDirectorySession::Log(const std::string& text) const {
    m_server.Log().Line(Name() + ": " + text);
}

void TINetDirectorySession::SetPhase(Phase phase) {
    m_ullPhaseSince = GetTickCount64();
    m_phase = phase;
}

void TINetDirectorySession::Start() {
    // Bounds the answers of the hello and of the connection test.
    (void)m_channel->SetSendTimeout(m_server.Options().sendTimeoutMs);
    m_channel->SetReceiver(this);
    {
        std::lock_guard lock(m_lock);
        if (m_bClosing) return;
        ++m_reading;
    }
    (void)ReceiveNext();  // false: the session ended, and Close finds nothing to wait for
}

bool TINetDirectorySession::ReceiveNext() {
    BYTE* buffer = nullptr;
    DWORD length = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_bClosing) {
            switch (m_phase.load()) {
                case Phase::kSilent:
                    buffer = m_drain;
                    length = sizeof m_drain;
                    break;
                case Phase::kTest:
                    buffer = m_test->NextBuffer();
                    length = m_test->NextLength();
                    break;
                default:
                    buffer = m_hello.NextBuffer();
                    length = m_hello.NextLength();
                    break;
            }
        }
    }
    // Outside the session's lock, as every call into the network layer.
    if (buffer && m_channel->ReceiveAsync(buffer, length, 0)) return true;
    {
        std::lock_guard lock(m_lock);
        if (buffer && !m_bClosing) End("ended: the connection failed");
    }
    StopReading();
    return false;
}

void TINetDirectorySession::StopReading() {
    std::lock_guard lock(m_lock);
    --m_reading;
    m_idle.notify_all();  // under the lock: Close may destroy the session as soon as it sees this
}

void TINetDirectorySession::OnReceived(DWORD_PTR, TNetErrorCode error, BYTE*, DWORD bytes) {
    Next next = Next::kStop;
    const Phase phase = m_phase.load();
    if (error == NetSuccess && bytes > 0) {
        next = phase == Phase::kTest ? OnTestBytes(bytes)
               : OnHelloBytes(bytes) ? Next::kReceive
                                     : Next::kStop;
    } else if (phase == Phase::kSilent) {
        End("ended");
    } else if (phase == Phase::kTest) {
        End("ended: the connection test did not complete");
    } else {
        End(m_hello.HadRequest() ? "ended: no identification" : "ended: no connection request");
    }
    switch (next) {
        case Next::kReceive:
            (void)ReceiveNext();
            return;
        case Next::kListen:
            Listen();
            return;
        case Next::kStop:
            break;
    }
    if (IsEnded()) (void)m_channel->Close();  // a receiver may close its channel
    StopReading();
}

TINetDirectorySession::Next TINetDirectorySession::OnTestBytes(DWORD bytes) {
    switch (m_test->Consume(bytes)) {
        case TDirectoryConnectionTest::Event::kNeedMore:
            return Next::kReceive;
        case TDirectoryConnectionTest::Event::kListen:
            return Next::kListen;
        case TDirectoryConnectionTest::Event::kCompleted:
            Log("connection test completed");
            AfterHello();
            return Next::kStop;
        case TDirectoryConnectionTest::Event::kFailed:
            break;
    }
    End("ended: the connection test did not complete");
    return Next::kStop;
}

bool TINetDirectorySession::StartTest() {
    // The test's bound runs from here.
    m_test = std::make_unique<TDirectoryConnectionTest>(*m_channel, m_server.TesterOptions());
    SetPhase(Phase::kTest);
    if (m_test->Begin()) return true;
    End("ended: the connection test did not complete");
    return false;
}

void TINetDirectorySession::Listen() {
    const SOCKET listener = m_test->TakeListener();
    const bool waiting =
        m_server.DatagramWatch().Add(this, listener, m_test->DatagramMatcher(), m_test->DatagramWaitMs(),
                                     [this](bool heard) { OnListened(heard); });
    if (!waiting) {
        End("ended: the connection test did not complete");
        (void)m_channel->Close();
        StopReading();
        return;
    }
    bool closing = false;
    {
        std::lock_guard lock(m_lock);
        closing = m_bClosing;
    }
    if (closing) m_server.DatagramWatch().Cut(this);  // Close may have cut before the wait began
}

void TINetDirectorySession::OnListened(bool heard) {
    bool closing = false;
    {
        std::lock_guard lock(m_lock);
        closing = m_bClosing;
    }
    if (!closing && !IsEnded()) {
        if (m_test->Listened(heard) == TDirectoryConnectionTest::Event::kNeedMore) {
            (void)ReceiveNext();
            return;
        }
        End("ended: the connection test did not complete");
        (void)m_channel->Close();
    }
    StopReading();
}

bool TINetDirectorySession::OnHelloBytes(DWORD bytes) {
    if (m_phase.load() == Phase::kSilent) return true;  // dropped until the application goes
    switch (m_hello.Consume(bytes)) {
        case TDirectoryHello::Event::kNeedMore:
            return true;
        case TDirectoryHello::Event::kNotARequest:
            End("ended: no connection request");
            return false;
        case TDirectoryHello::Event::kNotAnIdentification:
            End("ended: no identification");
            return false;
        case TDirectoryHello::Event::kRequest:
            break;
        case TDirectoryHello::Event::kIdentified: {
            const TINetConnectionHeader& identification = m_hello.Identification();
            {
                std::lock_guard lock(m_lock);
                m_application = identification.GetGuid();
            }
            Log("identified " + TDirectoryLog::Text(identification.GetGuid()) + ", test value " +
                std::to_string(identification.GetValue()));
            if (identification.GetValue() == kConnectionTestValue) return StartTest();
            AfterHello();
            return false;
        }
    }
    if (m_server.IsSilent()) {
        Log("hello not answered (silent)");
        SetPhase(Phase::kSilent);
        return true;
    }
    TINetHeaderChannel hello(m_channel.get());
    if (m_server.IsHelloGarbage()) {
        BYTE garbage[TINetConnectionHeader::kSize];
        std::fill(std::begin(garbage), std::end(garbage), BYTE{0xEE});
        DWORD sent = 0;
        (void)m_channel->Send(garbage, sizeof garbage, &sent);  // closed either way
        End("hello answered with garbage");
        (void)m_channel->Close();  // always TRUE
        return false;
    }
    if (m_server.IsRefusing()) {
        (void)hello.Send(TINetConnectionHeader(TINetConnectionHeader::kRefused));  // closed either way
        End("hello refused");
        return false;
    }
    if (!hello.Send(TINetConnectionHeader(TINetConnectionHeader::kAccepted))) {
        End("ended: the hello answer could not be sent");
        return false;
    }
    Log("hello accepted");
    m_hello.Accepted();
    return true;
}

void TINetDirectorySession::AfterHello() {
    {
        std::lock_guard lock(m_lock);
        if (m_bClosing) return;
    }
    SetPhase(Phase::kWorker);
    m_server.RunAfterHello(shared_from_this());
}

void TINetDirectorySession::RunAfterHello() {
    {
        std::lock_guard lock(m_lock);
        if (m_bClosing) return;
        m_bWorking = true;
    }
    if (!IsEnded()) Bind();
    std::lock_guard lock(m_lock);
    m_bWorking = false;
    m_idle.notify_all();  // under the lock: Close may destroy the session as soon as it sees this
}

void TINetDirectorySession::Bind() {
    (void)m_channel->SetReceiveTimeout(0);  // the service reads without a limit
    {
        std::lock_guard lock(m_lock);
        if (m_bClosing) return;
    }
    m_sendQueue = std::make_unique<TQueuedSendChannel>(*m_channel, m_server.Options().sendQueueBytes);
    m_watch = std::make_unique<TFrameWatchChannel>(*m_sendQueue, MaxFrameLength());
    SetPhase(Phase::kBound);
    // No lock of the session is held while the network layer runs: its threads hold a socket's lock when
    // they call the session.
    const bool bound = m_service->Bind(this, m_watch.get());
    {
        std::lock_guard lock(m_lock);
        m_bBound = m_bBound || bound;
    }
    if (!bound) {
        End("ended: the service could not start");
        return;
    }
    m_ullReadyAt = GetTickCount64();
    Log("ready");
}

bool TINetDirectorySession::EndIfOverdue(ULONGLONG now) {
    if (IsEnded()) return false;
    const TINetDirectoryOptions& options = m_server.Options();
    const Phase phase = m_phase.load();
    const ULONGLONG since = m_ullPhaseSince.load();
    const ULONGLONG ready = m_ullReadyAt.load();
    const DWORD dropAfter = m_server.DropAfterMs();
    if (dropAfter != 0 && ready != 0 && now >= ready + dropAfter) {
        EndAndCut("dropped " + std::to_string(dropAfter) + " ms after the hello");
        return true;
    }
    switch (phase) {
        case Phase::kHello:
            if (now < since + options.helloTimeoutMs) return false;
            EndAndCut("ended: no whole hello within " + std::to_string(options.helloTimeoutMs) + " ms");
            return true;
        case Phase::kTest:
            if (now < since + options.testTimeoutMs) return false;
            EndAndCut("ended: the connection test took longer than " + std::to_string(options.testTimeoutMs) +
                      " ms");
            return true;
        case Phase::kBound: {
            if (!IsTaking(now)) {
                EndAndCut("ended: a send still under way and nothing of it taken for " +
                          std::to_string(now - std::max(m_ullWaitingSince, m_pace.MovedAt())) + " ms");
                return true;
            }
            const ULONGLONG begun = m_watch->IncompleteSince();
            if (begun == TFrameWatchChannel::kBetweenFrames || now < begun + options.frameTimeoutMs)
                return false;
            EndAndCut("ended: a frame still incomplete after " + std::to_string(options.frameTimeoutMs) +
                      " ms");
            return true;
        }
        case Phase::kSilent:
        case Phase::kWorker:
        case Phase::kOver:
            break;
    }
    return false;
}

bool TINetDirectorySession::IsTaking(ULONGLONG now) {
    const ULONGLONG sending = m_sendQueue->SendingSince();
    auto* stream = dynamic_cast<TStreamChannel*>(m_channel.get());
    const std::optional<SocketSendState> socket =
        stream ? GetSocketSendState(stream->GetSocketObject().GetSocket()) : std::nullopt;
    if (!socket) {
        // A system that tells nothing of its socket: a piece gone from the queue is all there is to see.
        m_ullWaitingSince = sending;
        return sending == TQueuedSendChannel::kIdle || now < m_pace.DueBy(sending);
    }
    // What the application takes is what its system acknowledges, and what it has yet to take is what its
    // socket holds: a piece leaves the queue as soon as the socket has room for it, and what fits the
    // socket's buffers waits there unseen by the queue. A queue not yet in the socket waits for the
    // directory, not for the application. What it took may keep a slow reader busy a while before it takes
    // more.
    m_pace.Seen(socket->acknowledged, now);
    if (!socket->waiting) {
        m_ullWaitingSince = TQueuedSendChannel::kIdle;
        return true;
    }
    if (m_ullWaitingSince == TQueuedSendChannel::kIdle) m_ullWaitingSince = now;
    return now < m_pace.DueBy(m_ullWaitingSince);
}

void TINetDirectorySession::EndAndCut(const std::string& why) {
    End(why);
    m_server.DatagramWatch().Cut(this);
    // Ends a receive or test in progress; the session is closed by the server once it sees the end.
    (void)m_channel->Close();  // always TRUE
}

void TINetDirectorySession::Close() {
    {
        std::lock_guard lock(m_lock);
        if (m_bClosing) return;
        m_bClosing = true;  // no receive, datagram wait, worker's part or post starts from here on
    }
    if (!m_channel) return;
    // Ends a receive of the hello or the test in progress, and the connection.
    (void)m_channel->Close();  // always TRUE
    m_server.DatagramWatch().Cut(this);
    bool bound = false;
    {
        std::unique_lock lock(m_lock);
        m_idle.wait(lock, [&] { return m_reading == 0 && !m_bWorking && m_posting == 0; });
        bound = m_bBound;
    }
    if (bound) {
        (void)m_service->Unbind();  // always TRUE; no indication runs once it returns
    } else {
        m_channel->SetReceiver(nullptr);  // waits for a completion of the hello still returning
    }
    if (!m_bEnded.exchange(true)) Log("closed by the directory");
}

void TINetDirectorySession::End(const std::string& why) {
    m_bRegistered = false;
    if (!m_bEnded.exchange(true)) Log(why);
}

bool TINetDirectorySession::Post(WORD methodId, const BYTE* block, DWORD size) {
    {
        std::lock_guard lock(m_lock);
        if (!m_bBound || m_bClosing || m_bEnded.load()) return false;
        ++m_posting;  // Close waits for it before it unbinds the service
    }
    const TMethodCall call(methodId, block, size);
    const bool sent =
        m_service->InvokeRequest(m_service->NewInvokeKey(), 0, 0, 0, 0, call.GetBuffer(), call.GetSize());
    std::lock_guard lock(m_lock);
    --m_posting;
    m_idle.notify_all();
    return sent;
}

void TINetDirectorySession::SetRegistered(bool registered, const GUID& application) {
    {
        std::lock_guard lock(m_lock);
        if (application != GUID_NULL) m_application = application;
    }
    m_bRegistered = registered;
}

GUID TINetDirectorySession::GetApplication() const {
    std::lock_guard lock(m_lock);
    return m_application;
}

void TINetDirectorySession::OnInvokeInd(const TTransactionKey& key, DWORD invokeClass, DWORD, DWORD,
                                        BYTE userAck, const BYTE* data, DWORD size) {
    {
        // A call can come before Bind has returned: the service runs, and the answers may go out.
        std::lock_guard lock(m_lock);
        m_bBound = true;
    }
    const std::unique_ptr<TMethodCall> call = TMethodCall::FromBuffer(data, size);
    if (size < 2) return;
    if (m_server.IsSilent()) {
        Log(DirectoryMethodName(call->GetMethodID()) + " not answered (silent)");
        return;
    }
    TDirectoryCall served{m_server, *this, *call, invokeClass == 2, std::vector<BYTE>()};
    ServeDirectoryMethod(served);
    if (served.synchronous && served.answer) {
        (void)m_service->ResultRequest(key, served.answer->data(), static_cast<DWORD>(served.answer->size()));
    } else if (invokeClass == 1 && userAck) {
        (void)m_service->InvokeResponse(key, nullptr, 0);
    }
}

void TINetDirectorySession::OnServiceClosed(DWORD) {
    bool closing = false;
    {
        std::lock_guard lock(m_lock);
        closing = m_bClosing;
    }
    End(closing ? "closed by the directory" : "closed by the application");
}

void TINetDirectorySession::OnServiceAbort(DWORD) {
    if (m_sendQueue && m_sendQueue->IsOverflowed()) {
        End("ended: more than " + std::to_string(m_sendQueue->Bound()) +
            " bytes waiting to be sent (it does not read)");
    } else {
        End("ended: a send failed");
    }
}
