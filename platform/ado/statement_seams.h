// The test seams as the session sees them (ado_test_seams.h is the tests' side).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ado/session.h"

namespace ado::detail {

// Counts one statement; true, with the fault to answer in *fault, when it is the one FailNthStatement armed.
bool ConsumeStatementFault(Error* fault);
// Records the statement in the StatementLog in force, if any.
void LogStatement(std::u16string_view text, const std::vector<Value>& parameters);
// Lets LoseConnections reach the session while it lives.
void TrackSession(const std::shared_ptr<Session>& session);

}  // namespace ado::detail
