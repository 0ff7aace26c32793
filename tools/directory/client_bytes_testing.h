// What a test's client on a plain socket says to the directory stand-in, as the module says it: a hello
// header (request, identification with its test value) and RegisterApplication posted in a frame.
#pragma once

#include <string>
#include <vector>

#include "appconn/inet/inet_arguments.h"
#include "appconn/inet/inet_connection_header.h"
#include "appconn/inet/inet_method_ids.h"
#include "entities/applications/application_config.h"
#include "entities/applications/application_entity.h"
#include "net/framing/mo_header.h"
#include "net/rpc/method_call.h"
#include "net/tcp/tcp_message.h"

namespace standin_testing {

inline std::string HelloHeader(DWORD code, WORD value = 0) {
    TINetConnectionHeader header(code);
    header.SetValue(value);
    return std::string(reinterpret_cast<const char*>(header.GetData()), header.GetSize());
}

// RegisterApplication posted as the module posts it: the call in a transaction message in a frame.
inline std::string RegistrationFrame(const GUID& application) {
    TApplicationConfig config;
    const TApplicationEntity entity(application);
    config.SetApplication(&entity);
    TINetArgumentWriter arguments;
    arguments.Stamped(config);
    const TMethodCall call(inet_method::kRegisterApplication, arguments.GetData(), arguments.GetSize());
    std::vector<BYTE> message;
    TTcpMessage::Write(TTransactionKey(), TTcpMessage::kInvoke, 1, call.GetBuffer(), call.GetSize(), message);
    const auto header = TMOHeader::For(static_cast<DWORD>(message.size())).bytes;
    return std::string(header.begin(), header.end()) + std::string(message.begin(), message.end());
}

}  // namespace standin_testing
