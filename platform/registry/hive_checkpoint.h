// The registry's checkpoint thread: once a process has committed a change to a hive, a thread of the
// registry wakes every kCheckpointPeriodMs and checkpoints each hive changed since, so the log beside the
// file holds little even while a process runs for long.
#pragma once

namespace registry {

// Starts the thread when it is not running in this process.
void ScheduleCheckpoints();
// Stops the thread and waits for it (the next change starts it again).
void StopCheckpoints();

}  // namespace registry
