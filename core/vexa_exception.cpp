/*
 * Gives the exception its own clone of a result. Construction and copying clone through
 * TResultFactory, the destructor releases the clone, and assignment clones the new result before
 * releasing the old one.
 */
#include "core/vexa_exception.h"

#include "core/result.h"
#include "core/result_factory.h"

TVexaException::TVexaException(const TResultBase& source) : result(TResultFactory::CloneResult(&source)) {}

TVexaException::TVexaException(const TVexaException& other)
    : result(other.result ? TResultFactory::CloneResult(other.result) : nullptr) {}

TVexaException::~TVexaException() {
    TResultFactory::ReleaseResult(result);
}

const TResultBase* TVexaException::GetResult() const {
    return result;
}

bool TVexaException::GetDescription(TStringEx& out) const {
    // Only a TResult carries a description; any other kind of result, or none, answers false.
    const auto* held = dynamic_cast<const TResult*>(result);
    return held && held->GetDescription(out);
}

TVexaException& TVexaException::operator=(const TVexaException& other) {
    if (this == &other) return *this;
    // A source holding no result leaves this exception holding none as well.
    TResultBase* copy = other.result ? TResultFactory::CloneResult(other.result) : nullptr;
    TResultFactory::ReleaseResult(result);
    result = copy;
    return *this;
}
