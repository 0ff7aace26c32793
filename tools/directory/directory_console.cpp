/*
 * Runs one console line against the entity set (m_entities) and the network server (m_server),
 * writing each outcome, or the reason a command was refused, to m_log. The line is split into
 * blank-separated words. The first word picks the command, and a command runs only when its word
 * count and arguments parse; anything else is reported as unreadable. Entity edits go through Put,
 * Touch, Remove and PutTogether with a null second argument; the other commands set the server's
 * switches. Execute returns false only for quit or exit, so the caller keeps reading lines on
 * every other input, including unreadable ones.
 */
#include "tools/directory/directory_console.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/guid.h"
#include "core/memory_stream.h"
#include "entities/applications/site_entity.h"
#include "platform/base/code_page.h"
#include "tools/directory/directory_seed.h"

namespace {

// Splits on any whitespace. An empty or blank line yields no words, which Execute treats as
// nothing to do.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// guid is left unchanged when the text is not a GUID.
bool ParseGuid(const std::string& text, GUID& guid) {
    TGuid parsed;
    if (!parsed.FromString(text::Utf8ToUtf16(text).c_str())) return false;
    guid = *parsed.GetGuid();
    return true;
}

// Only the exact words "on" and "off" are accepted.
bool ParseSwitch(const std::string& text, bool& on) {
    if (text != "on" && text != "off") return false;
    on = text == "on";
    return true;
}

// Hexadecimal text as bytes; false for an odd length or a character that is no hexadecimal digit.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        for (const char c : {text[i], text[i + 1]}) {
            // Each character is one nibble, high first. For example, "4f" gives 4*16+15 = 79. Two
            // nibbles never exceed 255, so the byte cannot overflow.
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            byte = static_cast<uint8_t>(byte * 16 + digit);
        }
        bytes.push_back(byte);
    }
    return true;
}

// An entity in factory form, or null when the bytes are none.
std::unique_ptr<TEntity> ReadEntityImage(const std::vector<uint8_t>& bytes) {
    // Whatever ReadEntity throws on bytes that are not an entity is turned into null, and
    // putentity then reports the usage.
    TMemoryStream image(bytes.data(), static_cast<uint32_t>(bytes.size()));
    try {
        return TEntityFactory::ReadEntity(image);
    } catch (...) {
        return nullptr;
    }
}

// A count or an index of the seeded sites: digits only, 1 to kMaxSites.
constexpr uint32_t kMaxSites = 1'000'000;

// A day: far past any bound of a connection.
constexpr uint32_t kMaxDropAfterSeconds = 86400;

// from_chars takes no sign and no leading blank. Requiring end to reach the text's end rejects
// "12x". Zero is out of range, so dropafter accepts "off" but not 0.
bool ParseSiteNumber(const std::string& text, uint32_t& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && number >= 1 && number <= kMaxSites;
}

// The rest of the line after the first n words: a name may hold blanks.
std::string RestAfter(const std::string& line, size_t n) {
    // Skips n words and then the blanks after them. For "put My Site" with n of 1, the words end
    // at index 3 and the result is "My Site". The result is empty when the line ends within the
    // first n words. Trailing blanks and a carriage return are trimmed.
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return {};
    }
    const size_t start = line.find_first_not_of(" \t", at);
    const size_t end = line.find_last_not_of(" \t\r");
    return start == std::string::npos ? std::string() : line.substr(start, end - start + 1);
}

}  // namespace

const char* TDirectoryConsole::Help() {
    return "commands:\n"
           "  list                      the entities and the connections\n"
           "  put NAME                  a new site named NAME\n"
           "  put GUID NAME             that entity named NAME (added when not stored)\n"
           "  touch GUID                the entity's fields stamped now\n"
           "  remove GUID               the entity removed\n"
           "  putlist GUID NAME=HOST:PORT...   that priority list with these members\n"
           "  update FIRST COUNT NAME   seeded sites FIRST.. named \"NAME i\", in one update\n"
           "  burst FIRST COUNT NAME    the same, each change sent on its own\n"
           "  show GUID                 the entity in factory form (hexadecimal)\n"
           "  putentity HEX             that entity (factory form, hexadecimal, as show writes it), its\n"
           "                            fields stamped now (added when not stored)\n"
           "  silent on|off             answer nothing / answer again\n"
           "  refuse on|off             refuse new connections / accept them\n"
           "  getentity normal|none|bad-stamp|past-size   how GetEntity answers\n"
           "  testsuffix short|whole    the connection test's suffix sent short / whole\n"
           "  answertest on|off         answer a TestConnection sent as a synchronous call / leave it\n"
           "  hello garbage|normal      answer hellos with 28 bytes that are no answer / as usual\n"
           "  dropafter SECONDS|off     close each connection SECONDS after its hello and test / never\n"
           "  drop                      close every connection now\n"
           "  help                      this text\n"
           "  quit                      stop";
}

bool TDirectoryConsole::Execute(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) return true;
    const std::string& command = words[0];
    GUID guid = GUID_NULL;
    bool on = false;
    // Extra words after quit or exit are ignored.
    if (command == "quit" || command == "exit") return false;
    if (command == "help") {
        std::istringstream help(Help());
        for (std::string text; std::getline(help, text);) m_log.Line(text);
    } else if (command == "list" && words.size() == 1) {
        const TEntityList entities = m_entities.Snapshot(false);
        m_log.Line(std::to_string(entities.GetCount()) + " entities, " +
                   std::to_string(m_server.ConnectionCount()) + " connections (" +
                   std::to_string(m_server.RegisteredCount()) + " registered)");
        for (const auto& entity : entities) {
            m_log.Line("  " + TDirectoryLog::Text(entity->GetGuid()) + " class " +
                       std::to_string(entity->GetClassId()) + " type " +
                       std::to_string(entity->GetEntityType()) + " \"" +
                       text::Utf16ToUtf8(static_cast<const WCHAR*>(entity->GetName())) + "\"");
        }
    } else if (command == "put" && words.size() >= 2) {
        // When the second word parses as a GUID it names the entity and the name starts at the
        // third word; otherwise every word after "put" is the name. A fresh GUID is made only in
        // that second case, because of the short-circuit.
        const bool named = ParseGuid(words[1], guid);
        const std::string name = RestAfter(line, named ? 2 : 1);
        TGuid fresh;
        if (name.empty() || (!named && !fresh.NewGuid())) {
            m_log.Line(name.empty() ? "put: a name is needed" : "put: no GUID could be made");
            return true;
        }
        if (!named) guid = *fresh.GetGuid();
        // A stored entity is renamed in place, keeping its other fields; only an unknown GUID
        // makes a new site.
        std::unique_ptr<TEntity> entity = m_entities.Get(guid);
        if (!entity) entity = std::make_unique<TSiteEntity>(guid);
        entity->SetName(text::Utf8ToUtf16(name).c_str());
        const auto change = m_entities.Put(*entity, nullptr);
        m_log.Line("put " + TDirectoryLog::Text(guid) + " \"" + name +
                   "\": " + (change == TDirectoryEntitySet::Change::kAdded ? "added" : "changed"));
    } else if (command == "touch" && words.size() == 2 && ParseGuid(words[1], guid)) {
        m_log.Line("touch " + words[1] + (m_entities.Touch(guid, nullptr) ? ": stamped" : ": not stored"));
    } else if (command == "remove" && words.size() == 2 && ParseGuid(words[1], guid)) {
        m_log.Line("remove " + words[1] + (m_entities.Remove(guid, nullptr) ? ": removed" : ": not stored"));
    } else if (command == "putlist" && words.size() >= 3 && ParseGuid(words[1], guid)) {
        // The first member that does not read as NAME=HOST:PORT aborts the command, and nothing is
        // stored.
        std::vector<TPriorityListMember> members(words.size() - 2);
        for (size_t i = 2; i < words.size(); ++i) {
            if (ParsePriorityEntry(words[i], members[i - 2])) continue;
            m_log.Line("putlist: NAME=HOST:PORT, not " + words[i]);
            return true;
        }
        const auto change = m_entities.Put(*MakePriorityList(members, guid), nullptr);
        m_log.Line("putlist " + TDirectoryLog::Text(guid) + ": " +
                   (change == TDirectoryEntitySet::Change::kAdded ? "added" : "changed") + ", " +
                   std::to_string(members.size()) + " members");
    } else if (command == "putentity" && words.size() == 2) {
        std::vector<uint8_t> bytes;
        std::unique_ptr<TEntity> entity;
        if (!ParseHex(words[1], bytes) || !(entity = ReadEntityImage(bytes))) {
            m_log.Line("putentity: an entity in factory form, hexadecimal, is needed");
            return true;
        }
        const auto change = m_entities.Put(*entity, nullptr);
        // Indexed by the numeric value of change, so these words must follow the order of
        // TDirectoryEntitySet::Change.
        static const char* const kChanges[] = {"unchanged", "added", "changed"};
        m_log.Line("putentity " + TDirectoryLog::Text(entity->GetGuid()) + " class " +
                   std::to_string(entity->GetClassId()) + ": " + kChanges[static_cast<int>(change)]);
    } else if ((command == "update" || command == "burst") && words.size() >= 4) {
        uint32_t first = 0;
        uint32_t count = 0;
        // Both numbers are at most a million, so the sum cannot overflow. For example, FIRST
        // 999999 with COUNT 2 ends at 1000000 and passes, while COUNT 3 ends at 1000001 and is
        // refused.
        if (!ParseSiteNumber(words[1], first) || !ParseSiteNumber(words[2], count) ||
            first + count - 1 > kMaxSites) {
            m_log.Line(command + ": FIRST and COUNT from 1 to " + std::to_string(kMaxSites));
            return true;
        }
        const std::string name = RestAfter(line, 3);
        TEntityList sites;
        // update collects copies of every site and stores them in one PutTogether. burst stores
        // each with its own Put, so the applications hear COUNT separate changes.
        for (uint32_t i = first; i < first + count; ++i) {
            const GUID site = SeedGuid(i);
            std::unique_ptr<TEntity> entity = m_entities.Get(site);
            if (!entity) entity = std::make_unique<TSiteEntity>(site);
            entity->SetName(text::Utf8ToUtf16(name + " " + std::to_string(i)).c_str());
            if (command == "burst")
                (void)m_entities.Put(*entity, nullptr);  // each reaches the applications on its own
            else
                (void)sites.Add(*entity);  // a site can be copied
        }
        if (command == "update") (void)m_entities.PutTogether(sites, nullptr);
        m_log.Line(command + " " + words[1] + " " + words[2] + ": " + std::to_string(count) +
                   " sites named \"" + name + " i\"");
    } else if (command == "show" && words.size() == 2 && ParseGuid(words[1], guid)) {
        const std::unique_ptr<TEntity> entity = m_entities.Get(guid);
        if (!entity) {
            m_log.Line("show " + TDirectoryLog::Text(guid) + ": not stored");
            return true;
        }
        TMemoryStream image(512);
        TEntityFactory::WriteEntity(*entity, image, 1);  // with timestamps
        // Writes two lowercase hex digits per byte, high nibble first (0x4f gives "4f"), which is
        // the form putentity reads back.
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (uint32_t i = 0; i < image.GetSize(); ++i) {
            hex += kDigits[image.GetData()[i] >> 4];
            hex += kDigits[image.GetData()[i] & 15];
        }
        m_log.Line("show " + TDirectoryLog::Text(guid) + ": " + hex);
    } else if (command == "silent" && words.size() == 2 && ParseSwitch(words[1], on)) {
        m_server.SetSilent(on);
        m_log.Line(std::string("silent ") + (on ? "on" : "off"));
    } else if (command == "refuse" && words.size() == 2 && ParseSwitch(words[1], on)) {
        m_server.SetRefusing(on);
        m_log.Line(std::string("refuse ") + (on ? "on" : "off"));
    } else if (command == "getentity" && words.size() == 2) {
        static const std::pair<const char*, TGetEntityAnswer> kAnswers[] = {
            {"normal", TGetEntityAnswer::kNormal},
            {"none", TGetEntityAnswer::kNone},
            {"bad-stamp", TGetEntityAnswer::kBadStamp},
            {"past-size", TGetEntityAnswer::kPastSize}};
        // The word must match a table name exactly. When none matches, the valid choices are
        // logged.
        for (const auto& [name, answer] : kAnswers) {
            if (words[1] != name) continue;
            m_server.SetGetEntityAnswer(answer);
            m_log.Line("getentity " + words[1]);
            return true;
        }
        m_log.Line("getentity: normal, none, bad-stamp or past-size");
    } else if (command == "testsuffix" && words.size() == 2 && (words[1] == "short" || words[1] == "whole")) {
        m_server.SetShortTestSuffix(words[1] == "short");
        m_log.Line("testsuffix " + words[1]);
    } else if (command == "answertest" && words.size() == 2 && ParseSwitch(words[1], on)) {
        m_server.SetAnsweringTests(on);
        m_log.Line(std::string("answertest ") + (on ? "on" : "off"));
    } else if (command == "hello" && words.size() == 2 && (words[1] == "garbage" || words[1] == "normal")) {
        m_server.SetHelloGarbage(words[1] == "garbage");
        m_log.Line("hello " + words[1]);
    } else if (command == "dropafter" && words.size() == 2) {
        uint32_t seconds = 0;
        // "off" leaves seconds at 0, so 0 is passed to SetDropAfter. Otherwise seconds is 1 to
        // 86400, and the product, at most 86,400,000 milliseconds, fits in 32 bits.
        if (words[1] != "off" && (!ParseSiteNumber(words[1], seconds) || seconds > kMaxDropAfterSeconds)) {
            m_log.Line("dropafter: SECONDS from 1 to " + std::to_string(kMaxDropAfterSeconds) + ", or off");
            return true;
        }
        m_server.SetDropAfter(seconds * 1000);
        m_log.Line("dropafter " + words[1]);
    } else if (command == "drop" && words.size() == 1) {
        m_log.Line("dropped " + std::to_string(m_server.Drop()) + " connections");
    } else {
        // This also catches a known command with the wrong number of words or an unparseable GUID
        // or switch.
        m_log.Line("cannot read \"" + line + "\" (help lists the commands)");
    }
    return true;
}
