// A second process for the XML provider tests: the priority list of kProbeList in an XML configuration file.
//   xml_config_probe load <file>   prints "<name> <ip> <port> <priority>" per entry, then "version <v>";
//                                  exit 2 when the file holds no such list, 3 when the file cannot be opened
//   xml_config_probe hang <file>   saves a changed list and stops just before the new file replaces the old
//                                  one: prints "saving" and waits to be killed
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/xml/xml_document.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/xml/xml_config_location.h"
#include "platform/base/code_page.h"
#include "platform/com/apartment.h"
#include "platform/xml/xml_test_seams.h"

namespace {

constexpr GUID kProbeList = {0x5E1EC7ED, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x19}};

std::string Narrow(const WCHAR* text) {
    return text::Utf16ToUtf8(text);
}

void StopBeforeRename(xml::testing::SaveStep step) {
    if (step != xml::testing::SaveStep::kRename) return;
    std::puts("saving");
    std::fflush(stdout);
    for (;;) pause();
}

int Run(const char* command, const std::u16string& file) {
    TXmlDocument document;
    if (!OpenXmlConfigDocument(document, file.c_str())) {
        std::fprintf(stderr, "%s\n", Narrow(document.GetLastError()).c_str());
        return 3;
    }
    const TXmlConfigLocation location(&document, u"Configuration", file.c_str());
    TEntityConfigSerializer serializer;
    serializer.SetDatabase(CreateConfigDatabase(&location));
    TPriorityListEntity list(kProbeList);
    if (!serializer.Load(list)) return 2;
    if (std::strcmp(command, "load") == 0) {
        for (const TPriorityEntry& entry : list.GetPriorityList())
            std::printf("%s %s %u %u\n", Narrow(entry.Name).c_str(), Narrow(entry.IP).c_str(), entry.Port,
                        entry.Priority);
        std::printf("version %.1f\n", list.GetListVersion());
        return 0;
    }
    xml::testing::SetSaveObserver(&StopBeforeRename);
    list.AddEntry(u"LATE", u"10.0.0.9", 7999, 0, 9);
    list.SetListVersion(list.GetListVersion() + 1);
    (void)serializer.Save(list);  // the observer stops the process before the save returns
    return 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "load") != 0 && std::strcmp(argv[1], "hang") != 0)) {
        std::fputs("usage: xml_config_probe load|hang <file>\n", stderr);
        return 64;
    }
    RegisterEntityClasses();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int code = Run(argv[1], text::Utf8ToUtf16(argv[2]));
    CoUninitialize();
    return code;
}
