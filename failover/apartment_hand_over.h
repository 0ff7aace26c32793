// TApartmentHandOver: one interface pointer carried from the thread that holds it to another thread,
// which takes it there as a pointer valid in its own apartment (a proxy whose calls run on the object's
// thread, or the object itself when both threads share the apartment). The fail-over objects use it for
// the host's interfaces, which they are given on the host's thread and call from threads of their own.
//
// Contract:
// - Make(object, iid): on the thread whose apartment object belongs to (or with a proxy): marshals the
//   interface once. A null object, or one that cannot be marshalled, makes an empty hand-over.
// - Take<I>(): on the receiving thread, once: the interface with one reference, or empty (an empty
//   hand-over, a second Take, or an object whose apartment has ended).
// - A hand-over not taken releases its marshal data when it goes (on any thread), so a message that never
//   runs leaks nothing. One thread at a time uses a hand-over; shared_ptr lets it travel in copied
//   messages.
#pragma once

#include <memory>

#include "platform/com/ref.h"
#include "platform/com/stream.h"

class TApartmentHandOver {
public:
    static std::shared_ptr<TApartmentHandOver> Make(IUnknown* object, REFIID iid);
    ~TApartmentHandOver();
    TApartmentHandOver(const TApartmentHandOver&) = delete;
    TApartmentHandOver& operator=(const TApartmentHandOver&) = delete;

    template <class I>
    com::Ref<I> Take() {
        com::Ref<I> taken;
        (void)TakeInto(com::InterfaceId<I>::value, taken.PutVoid());  // a failure leaves it empty
        return taken;
    }

private:
    TApartmentHandOver() = default;
    HRESULT TakeInto(REFIID iid, void** out);

    com::Ref<IStream> m_stream;  // holds marshal data not taken yet; empty otherwise
};
