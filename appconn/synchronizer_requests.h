// The request objects of the callback synchronizer: one member-function message per argument signature
// (Os/member_fn_message.h), each holding the synchronizer, the window-thread operation to run and copies of
// the callback's arguments. Where one signature serves two callbacks, only the operation differs.
//
// Object arguments are held by value (an entity list copies every entity, a record list every record).
// The clones a callback makes on the heap (a command, a status or result object, the entity of
// SetEntityConfig) are held as shared copies: the request owns them whether it runs, runs twice or is
// deleted unrun, and they are released with the last request that holds them. What the sinks receive is
// borrowed for the call.
#pragma once

#include <cstdint>
#include <memory>

#include "Os/member_fn_message.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "core/entity.h"
#include "core/entity_list.h"
#include "core/field_mask.h"
#include "core/guid.h"
#include "core/guid_list.h"
#include "core/result_base.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"
#include "platform/base/types.h"

class TAppCommand;
class TVexaAppSynchronizer;

// Heap clones made by a callback; null when none could be made (the request then calls no sink).
using TCommandCopy = std::shared_ptr<const TAppCommand>;
using TResultCopy = std::shared_ptr<const TResultBase>;
using TEntityCopy = std::shared_ptr<const TEntity>;

// SendCommand.
using TCommandRequest = TMemberFnMessage1<TVexaAppSynchronizer, TCommandCopy>;
// SendStatus.
using TStatusRequest = TMemberFnMessage1<TVexaAppSynchronizer, TResultCopy>;
// SetEntityConfig.
using TEntityRequest = TMemberFnMessage1<TVexaAppSynchronizer, TEntityCopy>;
// NotifyGuid.
using TGuidRequest = TMemberFnMessage1<TVexaAppSynchronizer, GUID>;
// StopDevice.
using TDeviceRequest = TMemberFnMessage1<TVexaAppSynchronizer, TGuid>;
// UpdateEntitiesConfig, AddEntity.
using TEntityListRequest = TMemberFnMessage1<TVexaAppSynchronizer, TEntityList>;
// RemoveEntity.
using TGuidListRequest = TMemberFnMessage1<TVexaAppSynchronizer, TGuidList>;
// OnRcvEvent.
using TEventRequest = TMemberFnMessage1<TVexaAppSynchronizer, TEventActionRecord>;
// DoAction.
using TActionRequest = TMemberFnMessage2<TVexaAppSynchronizer, TEventDescriptor, TEventActionRecord>;
// StartDevice.
using TStartDeviceRequest = TMemberFnMessage2<TVexaAppSynchronizer, TGuid, TConnectionInfo>;
// InvalidateConfig.
using TInvalidateRequest = TMemberFnMessage2<TVexaAppSynchronizer, TGuid, TFieldMask>;
// QueryEvent.
using TEventQueryRequest = TMemberFnMessage2<TVexaAppSynchronizer, GUID, TEventQuery>;
// QueryMotion, QueryMotion2.
using TMotionQueryRequest = TMemberFnMessage2<TVexaAppSynchronizer, GUID, TMotionQuery>;
// QuerySequence.
using TSequenceQueryRequest = TMemberFnMessage2<TVexaAppSynchronizer, GUID, TSequenceQuery>;
// StreamCommand.
using TStreamCommandRequest = TMemberFnMessage3<TVexaAppSynchronizer, GUID, GUID, TStreamCommand>;
// SequenceCompleted, ExportSequenceCompleted.
using TCompletedRequest = TMemberFnMessage4<TVexaAppSynchronizer, GUID, GUID, uint32_t, TResultCopy>;
// QueryEventResult.
using TEventResultRequest =
    TMemberFnMessage4<TVexaAppSynchronizer, GUID, GUID, TEventActionRecordList, uint32_t>;
// QuerySequenceResult.
using TSequenceResultRequest =
    TMemberFnMessage4<TVexaAppSynchronizer, GUID, GUID, TVideoSequenceList, uint32_t>;
// OpenSequence.
using TOpenSequenceRequest =
    TMemberFnMessage5<TVexaAppSynchronizer, GUID, uint32_t, TVideoSequence, uint32_t, TConnectionInfo>;
// ExportSequenceResult, OpenSequenceResult.
using TSequenceResultConnectionRequest =
    TMemberFnMessage5<TVexaAppSynchronizer, GUID, GUID, uint32_t, TResultCopy, TConnectionInfo>;
// ExportSequence.
using TExportSequenceRequest = TMemberFnMessage6<TVexaAppSynchronizer, GUID, uint32_t, TVideoSequence,
                                                 uint32_t, uint32_t, TConnectionInfo>;
