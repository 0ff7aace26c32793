// A priority list in an XML configuration file, seen by a second process; a save that fails or a process
// killed in the middle of one leaves the file as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/xml/xml_config_test_support.h"
#include "platform/xml/xml_test_seams.h"

namespace {

constexpr GUID kProbeList = {0x5E1EC7ED, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x19}};

struct Probe {
    pid_t pid = -1;
    int out = -1;
};

Probe StartProbe(const char* command, const std::string& file) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Probe probe;
    probe.pid = fork();
    if (probe.pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(XML_CONFIG_PROBE_PATH, XML_CONFIG_PROBE_PATH, command, file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    probe.out = fds[0];
    return probe;
}

std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// The probe's exit code, or minus the signal that ended it.
int Finish(Probe probe) {
    int status = 0;
    waitpid(probe.pid, &status, 0);
    close(probe.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// What the other process loads: its lines, then "exit <code>".
std::vector<std::string> LoadElsewhere(const std::string& file) {
    Probe probe = StartProbe("load", file);
    std::vector<std::string> lines;
    for (std::string line; !(line = ReadLine(probe.out)).empty();) lines.push_back(line);
    lines.push_back("exit " + std::to_string(Finish(probe)));
    return lines;
}

class XmlConfigProcessTest : public XmlConfigFixture {
protected:
    void SetUp() override {
        XmlConfigFixture::SetUp();
        RegisterEntityClasses();
        serializer.SetDatabase(std::move(database));
    }
    std::string Path() const { return (folder.Path() / "config.xml").string(); }

    TEntityConfigSerializer serializer;
};

TPriorityListEntity ListOf(std::initializer_list<const WCHAR*> names, double version) {
    TPriorityListEntity list(kProbeList);
    list.SetName(u"Directories");
    uint32_t priority = 0;
    for (const WCHAR* name : names) {
        TStringEx ip;
        TStringEx::Format(ip, u"10.0.0.%u", priority + 1);
        list.AddEntry(name, ip, 7999 + priority, 0, priority);
        ++priority;
    }
    list.SetListVersion(version);
    return list;
}

const std::vector<std::string> kSaved = {"DIRSRV1 10.0.0.1 7999 0", "10.1.2.3 10.0.0.2 8000 1",
                                         "Backup site 10.0.0.3 8001 2", "version 45000.5", "exit 0"};

TEST_F(XmlConfigProcessTest, ASavedListLoadsInAnotherProcess) {
    EXPECT_EQ(LoadElsewhere(Path()), std::vector<std::string>{"exit 2"}) << "no file yet: no list";
    ASSERT_TRUE(serializer.Save(ListOf({u"DIRSRV1", u"10.1.2.3", u"Backup site"}, 45000.5)));
    EXPECT_EQ(LoadElsewhere(Path()), kSaved);
    // Entry names that are no XML names are stored encoded.
    EXPECT_NE(FileBytes().find("<_x0031_0.1.2.3 ElementType=\"0\" ValueType=\"1\">"), std::string::npos);
    EXPECT_NE(FileBytes().find("<Backup_x0020_site "), std::string::npos);
}

TEST_F(XmlConfigProcessTest, AProcessKilledMidSaveLeavesThePreviousFile) {
    ASSERT_TRUE(serializer.Save(ListOf({u"DIRSRV1", u"10.1.2.3", u"Backup site"}, 45000.5)));
    const std::string before = FileBytes();
    Probe probe = StartProbe("hang", Path());
    ASSERT_EQ(ReadLine(probe.out), "saving") << "the new file is written, not yet in place";
    kill(probe.pid, SIGKILL);
    EXPECT_EQ(Finish(probe), -SIGKILL);
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(LoadElsewhere(Path()), kSaved);
}

TEST_F(XmlConfigProcessTest, AFileThatCannotBeWrittenKeepsThePreviousOneAndTheListInMemory) {
    ASSERT_TRUE(serializer.Save(ListOf({u"DIRSRV1", u"10.1.2.3", u"Backup site"}, 45000.5)));
    const std::string before = FileBytes();
    for (auto step : {xml::testing::SaveStep::kCreateTemporary, xml::testing::SaveStep::kWrite,
                      xml::testing::SaveStep::kFlush, xml::testing::SaveStep::kRename}) {
        xml::testing::FailSaves fail(step, step == xml::testing::SaveStep::kWrite ? ENOSPC : EACCES);
        EXPECT_FALSE(serializer.Save(ListOf({u"OTHER"}, 46000))) << static_cast<int>(step);
        EXPECT_EQ(FileBytes(), before);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
    TPriorityListEntity loaded(kProbeList);
    ASSERT_TRUE(serializer.Load(loaded));
    ASSERT_EQ(loaded.GetPriorityList().size(), 3u) << "the document was restored with the file";
    EXPECT_EQ(loaded.GetListVersion(), 45000.5);
    EXPECT_EQ(LoadElsewhere(Path()), kSaved);
}

}  // namespace
