// Messages that call a member function of a target object with copies of their arguments.
//
// Contract:
// - TMemberFnMessage<T, Args...>(target, member function, arguments...): stores the target (not owned), the
//   member function and a copy of each argument (object arguments copy-constructed, pointers copied as
//   pointers: what they point to is never owned). Destroying the message destroys the copies.
// - Execute: calls (target->*member function)(copies of the stored arguments); the message is unchanged and
//   may run again.
// - ExecuteWith(new target or null, new arguments...): assigns each new argument to the stored one, replaces
//   the target when the new one is not null, then executes.
// - TMemberFnMessage1 .. TMemberFnMessage6 name the forms with one to six arguments; TMemberFnMessage<T> has
//   none. MakeMemberFnMessage deduces the form from the member function.
#pragma once

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Os/active_object_message.h"

template <class T, class... Args>
class TMemberFnMessage : public TActiveObjectMessage {
public:
    using MemberFn = void (T::*)(Args...);
    using Arguments = std::tuple<std::decay_t<Args>...>;

    TMemberFnMessage(T* pTarget, MemberFn pfnMember, const std::decay_t<Args>&... args)
        : m_pTarget(pTarget), m_pfnMember(pfnMember), m_Arguments(args...) {}

    void Execute() override {
        std::apply([this](auto&... stored) { (m_pTarget->*m_pfnMember)(stored...); }, m_Arguments);
    }

    void ExecuteWith(T* pNewTarget, const std::decay_t<Args>&... args) {
        m_Arguments = std::forward_as_tuple(args...);
        if (pNewTarget) m_pTarget = pNewTarget;
        Execute();
    }

    T* GetTarget() const { return m_pTarget; }
    const Arguments& GetArguments() const { return m_Arguments; }

protected:
    bool ExecuteWithArguments(const std::type_info& targetType, void* pNewTarget,
                              const std::type_info& argumentsType, void* pArguments) override {
        if (argumentsType != typeid(Arguments)) return false;
        if (targetType != typeid(void) && targetType != typeid(T)) return false;
        m_Arguments = *static_cast<const Arguments*>(pArguments);
        if (pNewTarget) m_pTarget = static_cast<T*>(pNewTarget);
        Execute();
        return true;
    }

private:
    T* m_pTarget;
    MemberFn m_pfnMember;
    Arguments m_Arguments;
};

template <class T, class A1>
using TMemberFnMessage1 = TMemberFnMessage<T, A1>;
template <class T, class A1, class A2>
using TMemberFnMessage2 = TMemberFnMessage<T, A1, A2>;
template <class T, class A1, class A2, class A3>
using TMemberFnMessage3 = TMemberFnMessage<T, A1, A2, A3>;
template <class T, class A1, class A2, class A3, class A4>
using TMemberFnMessage4 = TMemberFnMessage<T, A1, A2, A3, A4>;
template <class T, class A1, class A2, class A3, class A4, class A5>
using TMemberFnMessage5 = TMemberFnMessage<T, A1, A2, A3, A4, A5>;
template <class T, class A1, class A2, class A3, class A4, class A5, class A6>
using TMemberFnMessage6 = TMemberFnMessage<T, A1, A2, A3, A4, A5, A6>;

template <class T, class... Params, class... Args>
std::unique_ptr<TMemberFnMessage<T, Params...>> MakeMemberFnMessage(std::type_identity_t<T>* pTarget,
                                                                    void (T::*pfnMember)(Params...),
                                                                    Args&&... args) {
    static_assert(sizeof...(Params) == sizeof...(Args), "one argument per parameter");
    return std::make_unique<TMemberFnMessage<T, Params...>>(pTarget, pfnMember, std::forward<Args>(args)...);
}
