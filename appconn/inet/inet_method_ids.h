// The method IDs of the INet protocol: the 16-bit number that leads every remote method call of the RPC
// layer (net/rpc/method_call.h) between an application and its directory. The argument block that follows
// each one is written by the proxies (inet_directory_proxy.h, inet_player_proxy.h, inet_archiver_proxy.h) and
// read by the application stub (inet_application_stub.h) and by the directory.
#pragma once

#include <cstdint>

namespace inet_method {

// Application to directory: the connection (inet_proxy_stub.h) and the directory interface.
inline constexpr uint16_t kRegisterApplication = 0x103;
inline constexpr uint16_t kUnregisterApplication = 0x104;
inline constexpr uint16_t kMethod105 = 0x105;
inline constexpr uint16_t kMethod106 = 0x106;
inline constexpr uint16_t kLogin = 0x107;
inline constexpr uint16_t kMethod108 = 0x108;
inline constexpr uint16_t kMethod109 = 0x109;
inline constexpr uint16_t kMethod10A = 0x10A;
inline constexpr uint16_t kTestConnection = 0x10B;
inline constexpr uint16_t kSendCommand = 0x10C;
inline constexpr uint16_t kGetEntity = 0x10D;  // the one synchronous method
inline constexpr uint16_t kUpdateApplication = 0x10E;
inline constexpr uint16_t kPushNewEntity = 0x10F;
inline constexpr uint16_t kMethod110 = 0x110;
inline constexpr uint16_t kMethod111 = 0x111;
inline constexpr uint16_t kMethod112 = 0x112;
inline constexpr uint16_t kPushEntity = 0x113;

// Application to directory: the archiver interface. 0x200 to 0x205 double as the older numbers of the
// six archive queries an application receives.
inline constexpr uint16_t kQueryEvent = 0x200;
inline constexpr uint16_t kQueryMotion = 0x201;
inline constexpr uint16_t kQuerySequence = 0x202;
inline constexpr uint16_t kExportSequence = 0x203;
inline constexpr uint16_t kOpenSequence = 0x204;
inline constexpr uint16_t kStreamCommand = 0x205;
inline constexpr uint16_t kQueryMotion2 = 0x206;

// Application to directory: the player interface (answers to archive requests).
inline constexpr uint16_t kQueryEventResult = 0x300;
inline constexpr uint16_t kQuerySequenceResult = 0x301;
inline constexpr uint16_t kSequenceCompleted = 0x302;
inline constexpr uint16_t kExportSequenceResult = 0x303;
inline constexpr uint16_t kExportSequenceCompleted = 0x304;
inline constexpr uint16_t kOpenSequenceResult = 0x305;

// Directory to application.
inline constexpr uint16_t kAppSendStatus = 0x1100;
inline constexpr uint16_t kAppSendCommand = 0x1101;
inline constexpr uint16_t kAppGetSupportedInterface = 0x1102;
inline constexpr uint16_t kAppDoAction = 0x1103;
inline constexpr uint16_t kAppInvalidateConfig = 0x1200;
inline constexpr uint16_t kAppUpdateEntitiesConfig = 0x1201;
inline constexpr uint16_t kAppAddEntity = 0x1202;
inline constexpr uint16_t kAppRemoveEntity = 0x1203;
inline constexpr uint16_t kAppSetEntityConfig = 0x1300;
inline constexpr uint16_t kAppStartDevice = 0x1301;
inline constexpr uint16_t kAppStopDevice = 0x1302;
inline constexpr uint16_t kAppQueryEvent = 0x1401;
inline constexpr uint16_t kAppQueryMotion = 0x1402;
inline constexpr uint16_t kAppQuerySequence = 0x1403;
inline constexpr uint16_t kAppOpenSequence = 0x1404;
inline constexpr uint16_t kAppStreamCommand = 0x1405;
inline constexpr uint16_t kAppExportSequence = 0x1406;
inline constexpr uint16_t kAppQueryEventResult = 0x1500;
inline constexpr uint16_t kAppQuerySequenceResult = 0x1501;
inline constexpr uint16_t kAppSequenceCompleted = 0x1502;
inline constexpr uint16_t kAppExportSequenceResult = 0x1503;
inline constexpr uint16_t kAppExportSequenceCompleted = 0x1504;
inline constexpr uint16_t kAppOpenSequenceResult = 0x1505;
inline constexpr uint16_t kAppOnRcvEvent = 0x1600;

}  // namespace inet_method
