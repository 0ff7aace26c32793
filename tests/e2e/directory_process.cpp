/*
 * Drives the vexa-directory program as a TDirectoryFixture. Start picks a free loopback port,
 * launches the program with the seed, and waits for it to listen and to read commands. Every
 * change or switch is a line sent on the program's standard input, and Command waits for the line
 * that answers it. Pushes, Registrations and Journal scan every line the program has printed so
 * far. Entities cross the pipe as hex of their stream image.
 */
#include "tests/e2e/directory_process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/entity_factory.h"
#include "core/guid.h"
#include "core/memory_stream.h"
#include "platform/base/code_page.h"
#include "tools/directory/directory_log.h"

namespace e2e {
namespace {


// A port of 127.0.0.1 that the system had free a moment ago; 0 when none could be had.
DWORD FreeLoopbackPort() {
    // Binding port 0 lets the system choose a free port, which getsockname reads back. The probe
    // is then closed so the program can bind the port, but another process may take it first.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    DWORD port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(probe);
    return port;
}

std::string Text(const GUID& guid) {
    return TDirectoryLog::Text(guid);
}

std::optional<GUID> GuidAt(const std::string& line, size_t at) {
    // Reads 38 characters from at, the length of a GUID written in braces; a missing marker or a
    // line too short gives none.
    if (at == std::string::npos || at + 38 > line.size()) return std::nullopt;
    TGuid parsed;
    if (!parsed.FromString(text::Utf8ToUtf16(line.substr(at, 38)).c_str())) return std::nullopt;
    return *parsed.GetGuid();
}

}  // namespace

TDirectoryProcess::~TDirectoryProcess() {
    // A zero port means no program was started or Start gave up, so there is nothing to finish.
    if (m_port == 0) return;
    const int status = m_program.Finish(std::chrono::seconds(10));
    if (status != 0) ADD_FAILURE() << "vexa-directory ended with status " << status << ":\n" << Journal();
}

std::unique_ptr<TDirectoryFixture> MakeDirectoryProcess() {
    return std::make_unique<TDirectoryProcess>();
}

// Gives "name=address:port": for example {"B", ""} with port 40123 yields "B=" + Address() +
// ":40123". It reads m_port, so the port must be chosen first.
std::string TDirectoryProcess::MemberText(const TGroupMember& member) const {
    return text::Utf16ToUtf8(member.name.c_str()) + "=" +
           text::Utf16ToUtf8(member.address.empty() ? Address().c_str() : member.address.c_str()) + ":" +
           std::to_string(m_port);
}

bool TDirectoryProcess::Start(const TDirectorySeed& seed) {
    // Up to five tries, each with a fresh port, since the port can be taken between the probe and
    // the program's bind.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreeLoopbackPort();
        if (m_port == 0) continue;
        std::vector<std::string> arguments{"--port", std::to_string(m_port), "--seed-entities",
                                           std::to_string(seed.sites)};
        for (const TGroupMember& member : seed.priorityList) {
            arguments.push_back("--priority");
            arguments.push_back(MemberText(member));
        }
        arguments.insert(arguments.end(), m_arguments.begin(), m_arguments.end());
        // A program that cannot be launched ends the tries at once; only a failure to listen is
        // retried.
        if (!m_program.Start(VEXA_DIRECTORY_PATH, arguments)) return false;
        // The program seeds its sites before it listens (a while for many under a sanitizer on a busy
        // machine); then "listening on", and the line that says commands are read, or "cannot listen" alone.
        const std::optional<std::string> listens =
            m_program.WaitForLine("on 127.0.0.1:" + std::to_string(m_port), 0, kStartWait);
        // A line naming the port without "listening on" is the "cannot listen" answer, so the
        // program is finished and the next port is tried.
        if (listens && listens->find("listening on") != std::string::npos &&
            m_program.WaitForLine("commands on standard input", 0, kAnswerWait))
            return true;
        (void)m_program.Finish(std::chrono::seconds(5));
    }
    // Zero marks the fixture as not started, so the destructor skips Finish.
    m_port = 0;
    return false;
}

std::optional<std::string> TDirectoryProcess::Command(const std::string& line, const std::string& answer,
                                                      std::chrono::milliseconds within) {
    // Counting lines before sending lets the wait match only answers printed after this command,
    // not an older line with the same text.
    const size_t from = m_program.LineCount();
    if (!m_program.Send(line)) return std::nullopt;
    return m_program.WaitForLine(answer, from, within);
}

bool TDirectoryProcess::Sites(const std::string& verb, uint32_t first, uint32_t count, const std::string& name) {
    // For example, first 2 and count 3 send "<verb> 2 3 <name>" and wait up to a minute for a line
    // with "<verb> 2 3: ".
    const std::string head = verb + " " + std::to_string(first) + " " + std::to_string(count);
    return Command(head + " " + name, head + ": ", std::chrono::minutes(1)).has_value();
}

// Widens each byte to a char16_t, so it holds for ASCII text: ("Site", 4) gives u"Site 4".
std::u16string SiteName(const std::string& name, uint32_t site) {
    const std::string text = name + " " + std::to_string(site);
    return std::u16string(text.begin(), text.end());
}

bool TDirectoryProcess::Put(const GUID& guid, const std::u16string& name) {
    return Command("put " + Text(guid) + " " + text::Utf16ToUtf8(name.c_str()), "put " + Text(guid))
        .has_value();
}

bool TDirectoryProcess::PutEntity(const TEntity& entity) {
    TMemoryStream image(512);
    TEntityFactory::WriteEntity(entity, image, 1);
    static const char kDigits[] = "0123456789abcdef";
    std::string line("putentity ");
    // Each byte becomes two lowercase hex digits, high nibble first: 0xA3 gives "a3".
    for (uint32_t i = 0; i < image.GetSize(); ++i) {
        line += kDigits[image.GetData()[i] >> 4];
        line += kDigits[image.GetData()[i] & 15];
    }
    const auto answer = Command(line, "putentity ");
    // The answer must name this entity's GUID, and an answer saying unchanged counts as not taken.
    return answer && answer->find(Text(entity.GetGuid())) != std::string::npos &&
           answer->find(": unchanged") == std::string::npos;
}

bool TDirectoryProcess::PutPriorityList(const GUID& guid, const std::vector<TGroupMember>& members) {
    // Appended piece by piece: GCC 12 misreads `literal + string` here as an overlapping copy (-Wrestrict).
    std::string line("putlist ");
    line += Text(guid);
    for (const TGroupMember& member : members) {
        line += ' ';
        line += MemberText(member);
    }
    const auto answer = Command(line, "putlist ");
    return answer && answer->find(Text(guid)) != std::string::npos;
}

bool TDirectoryProcess::Remove(const GUID& guid) {
    // Only a ": removed" answer counts; any other answer leaves the wait to run out, and the call
    // returns false.
    return Command("remove " + Text(guid), "remove " + Text(guid) + ": removed").has_value();
}

bool TDirectoryProcess::SetSilent(bool on) {
    const std::string line = std::string("silent ") + (on ? "on" : "off");
    return Command(line, line).has_value();
}

bool TDirectoryProcess::SetRefusing(bool on) {
    const std::string line = std::string("refuse ") + (on ? "on" : "off");
    return Command(line, line).has_value();
}

bool TDirectoryProcess::Drop() {
    return Command("drop", "dropped ").has_value();
}

std::unique_ptr<TEntity> TDirectoryProcess::Get(const GUID& guid) {
    const std::string prefix = "show " + Text(guid) + ": ";
    const auto answer = Command("show " + Text(guid), prefix);
    if (!answer) return nullptr;
    // The text after the prefix is either hex of the entity's image or "not stored"; an odd length
    // cannot be whole bytes.
    const std::string hex = answer->substr(answer->find(prefix) + prefix.size());
    if (hex == "not stored" || hex.size() % 2 != 0) return nullptr;
    std::vector<uint8_t> bytes(hex.size() / 2);
    // Two hex digits per byte: "a3" gives 0xA3.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    TMemoryStream image(bytes.data(), static_cast<uint32_t>(bytes.size()));
    try {
        return TEntityFactory::ReadEntity(image);
    } catch (...) {
        return nullptr;  // not an entity: the caller sees none
    }
}

std::vector<TPushed> TDirectoryProcess::Pushes() {
    std::vector<TPushed> pushes;
    // Rescans every printed line on each call, so pushes come out in the order the program printed
    // them.
    for (const std::string& line : m_program.Lines()) {
        for (const auto& [method, isNew] :
             {std::pair{": PushEntity ", false}, std::pair{": PushNewEntity ", true}}) {
            const size_t at = line.find(method);
            if (at == std::string::npos) continue;
            // The GUID text starts right after the marker, and a line whose text there does not
            // parse is skipped.
            if (const auto guid = GuidAt(line, at + std::string(method).size()))
                pushes.push_back({isNew, *guid});
        }
    }
    return pushes;
}

size_t TDirectoryProcess::Registrations() {
    size_t count = 0;
    for (const std::string& line : m_program.Lines())
        count += line.find(": RegisterApplication ") != std::string::npos;
    return count;
}

std::string TDirectoryProcess::Journal() {
    std::string text;
    for (const std::string& line : m_program.Lines()) text += line + "\n";
    return text;
}

}  // namespace e2e
