// The directory's side of the INet methods an application calls: the directory methods (0x103 to 0x113),
// the archiver's (0x200 to 0x206) and the player's (0x300 to 0x305). Each reads its argument block exactly
// as the proxies write it (appconn/inet/inet_directory_proxy.h, inet_archiver_proxy.h, inet_player_proxy.h),
// logs one line and does what the stand-in does with it:
// - 0x103 RegisterApplication: the session is registered (the configuration's application, else the
//   identification's GUID) and is sent its replicated entities as one AddEntity callback; 0x104 ends the
//   registration.
// - 0x10D GetEntity: the stored entity in factory form with its timestamps, or an empty answer when the
//   GUID is not stored; the server's GetEntity switch may withhold the answer or spoil it.
// - 0x10F PushNewEntity and 0x113 PushEntity: into the entity set (newer fields win), which tells the
//   other registered applications.
// - 0x10B TestConnection: logged; as a synchronous call answered empty unless the server's switch says
//   not.
// - The others are logged only. A block that does not read is logged as unreadable and changes nothing.
// A synchronous call of any other method is answered empty, as every peer's RPC layer answers one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/rpc/method_call.h"
#include "platform/base/types.h"

class TINetDirectoryServer;
class TINetDirectorySession;

struct TDirectoryCall {
    TINetDirectoryServer& server;
    TINetDirectorySession& session;
    const TMethodCall& call;
    bool synchronous;  // invoke class 2: an answer is expected
    // The answer of a synchronous call (empty unless the method gives one); none: no answer goes back.
    std::optional<std::vector<BYTE>> answer;
};

void ServeDirectoryMethod(TDirectoryCall& call);
// The name of a method the directory serves, or "method 0x..." for another.
std::string DirectoryMethodName(WORD methodId);
