// The unit of work of an active object: a small object that knows what to call.
//
// Contract:
// - Execute: does the work. Whoever runs a message deletes it afterwards; a message handed to an active
//   object (Post, Send) belongs to that object from then on.
// - ExecuteWith(new target or null, new arguments...): replaces the arguments and, when the new target is
//   not null, the target, then executes. Through this base the argument types must be exactly the
//   message's own (after dropping references and const) and the target's class exactly its target class;
//   otherwise nothing changes, nothing runs and the result is false. The concrete message classes offer a
//   typed ExecuteWith with the usual conversions.
// - Messages carry no lock: one thread at a time uses a message.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <typeinfo>

class TActiveObjectMessage {
public:
    virtual ~TActiveObjectMessage() = default;

    virtual void Execute() = 0;

    template <class Target, class... Args>
    bool ExecuteWith(Target* pNewTarget, Args&&... args) {
        std::tuple<std::decay_t<Args>...> arguments(std::forward<Args>(args)...);
        return ExecuteWithArguments(typeid(Target), pNewTarget, typeid(arguments), &arguments);
    }
    template <class... Args>
    bool ExecuteWith(std::nullptr_t, Args&&... args) {
        std::tuple<std::decay_t<Args>...> arguments(std::forward<Args>(args)...);
        return ExecuteWithArguments(typeid(void), nullptr, typeid(arguments), &arguments);
    }

protected:
    // pArguments points to a std::tuple of the types named by argumentsType; targetType is typeid(void)
    // when the target stays.
    virtual bool ExecuteWithArguments(const std::type_info& targetType, void* pNewTarget,
                                      const std::type_info& argumentsType, void* pArguments) = 0;
};
