// TDirectoryConsole: the line commands by which a person or a test drives the directory stand-in.
//
//   list                      the entities and the connections
//   put NAME                  a new site named NAME (a new GUID)
//   put GUID NAME             that entity named NAME (added when not stored)
//   touch GUID                the entity's fields stamped now, values unchanged
//   remove GUID               the entity removed
//   putlist GUID NAME=HOST:PORT...   that priority list with these members, primary first (added or replaced)
//   update FIRST COUNT NAME   the sites SeedGuid(FIRST) to SeedGuid(FIRST + COUNT - 1) named "NAME i" (added
//                             when not stored), all sent in one UpdateEntitiesConfig
//   burst FIRST COUNT NAME    the same sites changed one after the other, each sent on its own (AddEntity
//                             for one added, UpdateEntitiesConfig for one changed), as fast as can be
//   show GUID                 the stored entity in factory form with its timestamps, as hexadecimal bytes
//   putentity HEX             that entity, given as show writes one, its fields stamped now (added when not
//                             stored, else copied over the stored one's fields)
//   silent on|off             answer nothing (no hello, no call answered, no callback) / answer again
//   refuse on|off             refuse new connections (hello answer 33) / accept them
//   getentity normal|none|bad-stamp|past-size   how GetEntity answers a stored entity
//   testsuffix short|whole    the connection test's suffix sent short of the length announced / whole
//   answertest on|off         answer a TestConnection sent as a synchronous call / leave it unanswered
//   hello garbage|normal      answer each hello with 28 bytes that are no hello answer, then close / as usual
//   dropafter SECONDS|off     close each connection SECONDS (1 to 86400) after its hello and connection test
//                             were over / never
//   drop                      close every connection now
//   help                      these lines
//   quit                      stop
// Changes reach the registered applications as callbacks (inet_directory_server.h). Every command answers
// one or more lines on the log; a command that cannot be read answers an error line and changes nothing.
//
// Execute(line): false for quit, true otherwise. One thread at a time.
#pragma once

#include <string>

#include "tools/directory/directory_entity_set.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/inet_directory_server.h"

class TDirectoryConsole {
public:
    TDirectoryConsole(TDirectoryEntitySet& entities, TINetDirectoryServer& server, TDirectoryLog& log)
        : m_entities(entities), m_server(server), m_log(log) {}

    [[nodiscard]] bool Execute(const std::string& line);

    static const char* Help();

private:
    TDirectoryEntitySet& m_entities;
    TINetDirectoryServer& m_server;
    TDirectoryLog& m_log;
};
