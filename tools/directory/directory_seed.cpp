#include "tools/directory/directory_seed.h"

#include <charconv>

#include "entities/applications/site_entity.h"
#include "failover/config_mgr_settings.h"
#include "platform/base/code_page.h"

GUID SeedGuid(uint32_t index) {
    GUID guid = GUID_NULL;
    // Only Data1 varies: index 3 gives Data1 0x5EED0003 and leaves every other field zero.
    guid.Data1 = 0x5EED0000 + index;
    return guid;
}

void SeedEntities(TDirectoryEntitySet& entities, uint32_t count) {
    // Indexes start at 1, so count 0 adds nothing and count 3 adds "Site 1" to "Site 3".
    for (uint32_t i = 1; i <= count; ++i) {
        TSiteEntity site(SeedGuid(i));
        site.SetName(text::Utf8ToUtf16("Site " + std::to_string(i)).c_str());
        site.SetDescription(u"seeded by the directory stand-in");
        (void)entities.Put(site, nullptr);
    }
}

bool ParsePriorityEntry(const std::string& text, TPriorityListMember& entry) {
    const size_t equals = text.find('=');
    // rfind takes the last colon, so the host may itself hold colons: "a=h:x:80" gives host "h:x"
    // and port 80.
    const size_t colon = text.rfind(':');
    // Refuses text with no '=', an empty name, no ':', or an empty host; a colon that comes before
    // the '=' also fails, because colon <= equals + 1.
    if (equals == std::string::npos || equals == 0 || colon == std::string::npos || colon <= equals + 1)
        return false;
    uint32_t port = 0;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, port);
    // The text after the colon must be all digits with a value from 1 to 65535; an empty port
    // fails inside from_chars.
    if (error != std::errc() || end != last || port == 0 || port > 0xFFFF) return false;
    entry.name = text::Utf8ToUtf16(text.substr(0, equals));
    entry.host = text::Utf8ToUtf16(text.substr(equals + 1, colon - equals - 1));
    entry.port = port;
    return true;
}

std::unique_ptr<TPriorityListEntity> MakePriorityList(const std::vector<TPriorityListMember>& entries,
                                                      const GUID& guid) {
    auto list = std::make_unique<TPriorityListEntity>(guid);
    list->SetEntityType(TPriorityListEntity::kEntityType);
    list->SetName(u"Directory fail-over group");
    uint32_t priority = 0;
    // Priorities count up from 0 in the order given, so the first member given gets 0.
    for (const TPriorityListMember& entry : entries) {
        // The connection type is the port: the module's network protocol there.
        (void)list->AddEntry(entry.name.c_str(), entry.host.c_str(), entry.port, entry.port, priority++);
    }
    (void)list->SetListVersion(TPriorityListEntity::GetUtcNowAsOleDate());
    return list;
}
