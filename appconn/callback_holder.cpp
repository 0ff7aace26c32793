#include "appconn/callback_holder.h"

TCallbackHolder::TCallbackHolder() {
    m_callbackObject.Attach(TDCOMApplicationStub::Create());
    if (!m_callbackObject) return;
    // A failure leaves the bytes empty: the application then registers with nothing to call back.
    (void)m_marshaled.Marshal(m_callbackObject->GetUnknown());
}

TCallbackHolder::~TCallbackHolder() {
    if (!m_callbackObject) return;
    // The directory may keep the object beyond this holder: it must not reach the synchronizer, which goes
    // with the core.
    (void)m_callbackObject->ClearSinks();  // always true
    (void)m_marshaled.Release();           // what cannot be released goes with the apartment
    m_callbackObject.Reset();
}

bool TCallbackHolder::Connect(uint32_t mode, const TApplicationSinks& sinks, uint32_t connectOption) {
    if (!m_callbackObject) return false;
    return TConnectionCore::Connect(mode, sinks, m_callbackObject.get(), m_callbackObject->GetUnknown(),
                                    connectOption);
}

bool TCallbackHolder::Disconnect() {
    if (!m_callbackObject) return false;
    const bool disconnected = TConnectionCore::Disconnect();
    (void)m_callbackObject->ClearSinks();  // always true
    return disconnected;
}
