// TDirectoryHello: the directory's side of the hello that opens a connection
// (appconn/inet/inet_connection_header.h), read from bytes that arrive in receives of any size: the
// application's connection request, the directory's answer, then the identification with the application's
// GUID and the connection-test value.
//
// Contract:
// - NextBuffer()/NextLength(): where the next receive writes and the most it may take (1 to 28). A receive
//   never takes more than the header being read still lacks, so no byte that follows the hello is taken.
// - Consume(bytes), REQUIRES 1 <= bytes <= NextLength() while the hello reads (IsReading):
//   - kNeedMore: receive again;
//   - kRequest: a connection request (code 16) came; the directory answers it, and only after Accepted()
//     does the hello read the identification;
//   - kIdentified: the identification (code 17) came (Identification()); the hello is over;
//   - kNotARequest / kNotAnIdentification: the header that came was something else; the hello is over.
//   While the hello does not read (an answer is due, or it is over) Consume changes nothing: kNeedMore.
// - One thread at a time.
#pragma once

#include "appconn/inet/inet_connection_header.h"
#include "platform/base/types.h"

class TDirectoryHello {
public:
    enum class Event { kNeedMore, kRequest, kIdentified, kNotARequest, kNotAnIdentification };

    BYTE* NextBuffer() { return m_bytes + m_have; }
    DWORD NextLength() const { return TINetConnectionHeader::kSize - m_have; }
    bool IsReading() const { return m_step == Step::kRequest || m_step == Step::kIdentification; }
    // Whether a connection request came.
    bool HadRequest() const { return m_step != Step::kRequest; }

    [[nodiscard]] Event Consume(DWORD bytes);
    void Accepted();
    const TINetConnectionHeader& Identification() const { return m_identification; }

private:
    enum class Step { kRequest, kAnswer, kIdentification, kOver };

    BYTE m_bytes[TINetConnectionHeader::kSize] = {};
    DWORD m_have = 0;
    Step m_step = Step::kRequest;
    TINetConnectionHeader m_identification;
};
