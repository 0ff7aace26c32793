// TCallbackModule: the COM start of an application's connection, shared by every connection of the
// process. Each connection object starts it on its constructing thread (where its callback object will
// live) and stops it when it goes.
//
// Contract:
// - Start(instance): on the calling thread CoInitialize(null) (a single-threaded apartment; an already
//   initialised thread goes on), then the process's COM security: no authentication (level
//   RPC_C_AUTHN_LEVEL_NONE), impersonation RPC_C_IMP_LEVEL_IMPERSONATE, services chosen by COM; a
//   process whose security is already set keeps it and Start still succeeds. The first Start of the
//   module (none running) also starts the module itself: it keeps the instance handle and registers the
//   proxies of the callback interfaces (dcom_callback_proxies.h). The module serves no COM class of its
//   own, so no class object is registered. True.
// - Stop(): one Start less; the last one stops the module (the proxies are taken back, the handle is
//   forgotten), so a connection that goes never stops what another still uses. A Stop without a Start
//   changes nothing. COM stays initialised on the threads that started it (a thread leaves its apartment
//   when it ends). True.
// - Start and Stop may run on any thread, several at once.
//
// The security means that no caller of this process's COM objects is authenticated: see
// docs/ARCHITECTURE.md ("Application connection over DCOM").
#pragma once

#include <mutex>

#include "platform/base/types.h"

class TCallbackModule {
public:
    TCallbackModule() = default;
    TCallbackModule(const TCallbackModule&) = delete;
    TCallbackModule& operator=(const TCallbackModule&) = delete;

    [[nodiscard]] bool Start(HINSTANCE instance);
    bool Stop();

    // Starts not yet matched by a Stop.
    int GetStartCount() const;
    // The handle of the first Start while the module runs; null otherwise.
    HINSTANCE GetInstance() const;

private:
    mutable std::mutex m_lock;
    int m_starts = 0;
    HINSTANCE m_instance = nullptr;
};

// The module of this process's connections.
TCallbackModule& CallbackModule();
