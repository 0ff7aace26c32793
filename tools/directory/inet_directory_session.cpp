#include "tools/directory/inet_directory_session.h"

#include "appconn/inet_connection_header.h"
#include "net/connection_test_message.h"
#include "net/connection_tester_peer.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/inet_directory_methods.h"
#include "tools/directory/inet_directory_server.h"

namespace {

constexpr WORD kConnectionTestValue = 255;

}  // namespace

TINetDirectorySession::TINetDirectorySession(TINetDirectoryServer& server, unsigned id,
                                             std::unique_ptr<TChannel> channel)
    : m_server(server), m_id(id), m_channel(std::move(channel)), m_service(std::make_unique<TTCPService>()) {}

TINetDirectorySession::~TINetDirectorySession() {
    Close();
}

std::string TINetDirectorySession::Name() const {
    return "connection " + std::to_string(m_id);
}

void TINetDirectorySession::Log(const std::string& text) const {
    m_server.Log().Line(Name() + ": " + text);
}

void TINetDirectorySession::Start() {
    m_thread = std::thread([this] { RunHello(); });
}

void TINetDirectorySession::Close() {
    {
        std::lock_guard lock(m_lock);
        if (m_bClosing) return;
        m_bClosing = true;  // no post starts from here on
    }
    // Ends a read of the hello or the test in progress, and the connection.
    if (m_channel) (void)m_channel->Close();  // always TRUE
    if (m_thread.joinable()) m_thread.join();
    bool bound = false;
    {
        std::unique_lock lock(m_lock);
        m_postsDone.wait(lock, [&] { return m_posting == 0; });
        bound = m_bBound;
    }
    if (bound) (void)m_service->Unbind();  // always TRUE; no indication runs once it returns
    if (!m_bEnded.exchange(true)) Log("closed by the directory");
}

void TINetDirectorySession::End(const std::string& why) {
    m_bRegistered = false;
    if (!m_bEnded.exchange(true)) Log(why);
}

void TINetDirectorySession::RunHello() {
    if (!Greet()) {
        (void)m_channel->Close();  // always TRUE
        return;
    }
    (void)m_channel->SetReceiveTimeout(0);  // the service reads without a limit
    // No lock of the session is held while the network layer runs: its threads hold a socket's lock when
    // they call the session.
    {
        std::lock_guard lock(m_lock);
        if (m_bClosing) return;
    }
    const bool bound = m_service->Bind(this, m_channel.get());
    {
        std::lock_guard lock(m_lock);
        m_bBound = m_bBound || bound;
    }
    if (!bound) {
        End("ended: the service could not start");
        return;
    }
    Log("ready");
}

bool TINetDirectorySession::Greet() {
    (void)m_channel->SetReceiveTimeout(m_server.Options().helloTimeoutMs);
    BYTE bytes[TINetConnectionHeader::kSize];
    DWORD received = 0;
    TINetConnectionHeader request;
    if (!ReceiveExactly(*m_channel, bytes, sizeof bytes, &received) || !request.SetData(bytes, received) ||
        request.GetCode() != TINetConnectionHeader::kConnectionRequest) {
        End("ended: no connection request");
        return false;
    }
    TINetHeaderChannel hello(m_channel.get());
    if (m_server.IsSilent()) {
        Log("hello not answered (silent)");
        // Reads and drops what comes until the application gives up.
        while (!m_bEnded.load() && ((m_channel->Receive(bytes, sizeof bytes, &received) && received > 0) ||
                                    m_channel->GetLastError() == NetTimedOut)) {
        }
        End("ended");
        return false;
    }
    if (m_server.IsRefusing()) {
        (void)hello.Send(TINetConnectionHeader(TINetConnectionHeader::kRefused));
        End("hello refused");
        return false;
    }
    if (!hello.Send(TINetConnectionHeader(TINetConnectionHeader::kAccepted))) {
        End("ended: the hello answer could not be sent");
        return false;
    }
    Log("hello accepted");
    TINetConnectionHeader identification;
    if (!ReceiveExactly(*m_channel, bytes, sizeof bytes, &received) ||
        !identification.SetData(bytes, received) ||
        identification.GetCode() != TINetConnectionHeader::kIdentification) {
        End("ended: no identification");
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_application = identification.GetGuid();
    }
    Log("identified " + TDirectoryLog::Text(identification.GetGuid()) + ", test value " +
        std::to_string(identification.GetValue()));
    if (identification.GetValue() != kConnectionTestValue) return true;
    const TConnectionTesterPeerOutcome outcome =
        TConnectionTesterPeer(m_server.TesterOptions()).Run(*m_channel);
    if (!outcome.completed) {
        End("ended: the connection test did not complete");
        return false;
    }
    Log("connection test completed");
    return true;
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
    {
        std::lock_guard lock(m_lock);
        --m_posting;
    }
    m_postsDone.notify_all();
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
    End("ended: a send failed");
}
