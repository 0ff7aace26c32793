// A priority list in an XML configuration file, seen by a second process; a save that fails or a process
// killed in the middle of one leaves the file as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/xml/xml_config_test_support.h"
#include "platform/xml/xml_test_seams.h"

namespace {

// The same GUID the probe loads, so this process and the probe read and write one list.
constexpr GUID kProbeList = {0x5E1EC7ED, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x19}};

// A started probe: its process id and the read end of a pipe from its standard output, both -1
// until StartProbe fills them.
struct Probe {
    pid_t pid = -1;
    int out = -1;
};

// Forks and runs the probe with the given command and file; the parent gets the child's pid and
// the pipe's read end.
Probe StartProbe(const char* command, const std::string& file) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Probe probe;
    probe.pid = fork();
    if (probe.pid == 0) {
        // The child's standard output becomes the pipe's write end, and both original descriptors
        // are closed so fd 1 is its only writer.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(XML_CONFIG_PROBE_PATH, XML_CONFIG_PROBE_PATH, command, file.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the stdio flush and exit handlers copied from
        // the test process, and 127 tells this case apart from the probe's own codes.
        _exit(127);
    }
    // The parent closes its write end so a read sees end of file once the probe exits; without
    // this, ReadLine would block forever after the last line.
    close(fds[1]);
    probe.out = fds[0];
    return probe;
}

// Reads one byte at a time so nothing past the newline is taken from the pipe; end of file, a read
// error and an empty line all give an empty string.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// The probe's exit code, or minus the signal that ended it.
int Finish(Probe probe) {
    int status = 0;
    // Blocks until the probe ends, so a killed probe is reaped before its pipe is closed.
    waitpid(probe.pid, &status, 0);
    close(probe.out);
    // For example, a probe killed with SIGKILL gives -9, and one that exits with code 2 gives 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A probe killed when the scope ends, however it ends.
struct KilledAtEnd {
    explicit KilledAtEnd(Probe started) : probe(started) {}
    // Kills and reaps the probe at scope end, even when an ASSERT returns early; a probe that had
    // already exited on its own makes the EXPECT fail.
    ~KilledAtEnd() {
        kill(probe.pid, SIGKILL);
        EXPECT_EQ(Finish(probe), -SIGKILL);
    }
    // Not copyable, so a single probe is never killed and reaped twice.
    KilledAtEnd(const KilledAtEnd&) = delete;
    KilledAtEnd& operator=(const KilledAtEnd&) = delete;
    Probe probe;
};

// What the other process loads: its lines, then "exit <code>".
std::vector<std::string> LoadElsewhere(const std::string& file) {
    Probe probe = StartProbe("load", file);
    std::vector<std::string> lines;
    // Collects lines until ReadLine returns empty at end of file; with no list saved, the only
    // line is "exit 2".
    for (std::string line; !(line = ReadLine(probe.out)).empty();) lines.push_back(line);
    lines.push_back("exit " + std::to_string(Finish(probe)));
    return lines;
}

class XmlConfigProcessTest : public XmlConfigFixture {
protected:
    void SetUp() override {
        XmlConfigFixture::SetUp();
        RegisterEntityClasses();
        // Saves in these tests go through this serializer over the fixture's database, the file
        // the probes are given by Path().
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

// The probe's load output for the three-entry list at version 45000.5, followed by the exit line
// that LoadElsewhere adds.
const std::vector<std::string> kSaved = {"DIRSRV1 10.0.0.1 7999 0", "10.1.2.3 10.0.0.2 8000 1",
                                         "Backup site 10.0.0.3 8001 2", "version 45000.5", "exit 0"};

TEST_F(XmlConfigProcessTest, ASavedListLoadsInAnotherProcess) {
    // Before any save, the probe opens the missing file as an empty document and finds no list, so
    // it exits with code 2 and prints nothing.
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
    // The probe prints "saving" only from the observer at the rename step and then waits, so the
    // kill below lands between writing the new file and putting it in place.
    ASSERT_EQ(ReadLine(probe.out), "saving") << "the new file is written, not yet in place";
    kill(probe.pid, SIGKILL);
    EXPECT_EQ(Finish(probe), -SIGKILL);
    // The file keeps the bytes of the earlier save, byte for byte.
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(LoadElsewhere(Path()), kSaved);
}

// The temporary file of a killed save goes at the next open or save of the file; a save still in progress
// keeps its own, and other files' temporary files stay.
TEST_F(XmlConfigProcessTest, TheTemporaryFileOfAKilledSaveGoesAtTheNextOpenOrSave) {
    // All names in the test folder, taken anew at each call.
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            found.insert(entry.path().filename().string());
        return found;
    };
    // Not this file's: another file's, and names only close to the pattern.
    const std::set<std::string> others = {".other.xml.99.1.tmp", ".config.xml.5.1.2.tmp", ".config.xml.5.tmp",
                                          ".config.xml.x.1.tmp"};
    // This file's temporary files: names that start with ".config.xml." other than the decoys.
    const auto temporaries = [&] {
        std::set<std::string> found;
        for (const std::string& name : names())
            if (name.rfind(".config.xml.", 0) == 0 && !others.count(name)) found.insert(name);
        return found;
    };
    ASSERT_TRUE(serializer.Save(ListOf({u"DIRSRV1", u"10.1.2.3", u"Backup site"}, 45000.5)));
    // The decoys are written after the first save, so that save cannot have removed them.
    for (const std::string& name : others) std::ofstream(folder.Path() / name) << "<kept/>";

    // The leftover is removed once by opening the file in another process and once by saving from
    // this one.
    for (const bool byOpen : {true, false}) {
        SCOPED_TRACE(byOpen ? "open" : "save");
        // One save stays in progress while another is killed: the second one's open leaves the first's file.
        KilledAtEnd saving(StartProbe("hang", Path()));
        ASSERT_EQ(ReadLine(saving.probe.out), "saving");
        const std::set<std::string> inProgress = temporaries();
        ASSERT_EQ(inProgress.size(), 1u);
        {
            // This second probe is killed at the end of the inner scope, leaving its temporary
            // file beside the first one's.
            KilledAtEnd killed(StartProbe("hang", Path()));
            ASSERT_EQ(ReadLine(killed.probe.out), "saving");
        }
        ASSERT_EQ(temporaries().size(), 2u);
        if (byOpen)
            EXPECT_EQ(LoadElsewhere(Path()), kSaved);
        else
            EXPECT_TRUE(serializer.Save(ListOf({u"DIRSRV1", u"10.1.2.3", u"Backup site"}, 45000.5)));
        // Only the killed probe's file went; the hanging probe's file stayed.
        EXPECT_EQ(temporaries(), inProgress) << "the killed save's went, the one in progress stayed";
    }
    // Each iteration's hanging probe is killed when its iteration ends; the second iteration's
    // open removed the first one's leftover, so only the last remains here.
    EXPECT_EQ(temporaries().size(), 1u) << "the last save left in progress, killed since";
    EXPECT_EQ(LoadElsewhere(Path()), kSaved);
    // The load just above removed that last leftover; only config.xml and the decoys remain.
    EXPECT_EQ(names().size(), 1 + others.size()) << "config.xml and the others' files only";
    for (const std::string& name : others) EXPECT_TRUE(names().count(name)) << name;
}

TEST_F(XmlConfigProcessTest, AFileThatCannotBeWrittenKeepsThePreviousOneAndTheListInMemory) {
    ASSERT_TRUE(serializer.Save(ListOf({u"DIRSRV1", u"10.1.2.3", u"Backup site"}, 45000.5)));
    const std::string before = FileBytes();
    // Each step of a save fails in turn, through the seam, with the given errno: ENOSPC for the
    // write, EACCES for the others.
    for (auto step : {xml::testing::SaveStep::kCreateTemporary, xml::testing::SaveStep::kWrite,
                      xml::testing::SaveStep::kFlush, xml::testing::SaveStep::kRename}) {
        xml::testing::FailSaves fail(step, step == xml::testing::SaveStep::kWrite ? ENOSPC : EACCES);
        EXPECT_FALSE(serializer.Save(ListOf({u"OTHER"}, 46000))) << static_cast<int>(step);
        // A failed save leaves the file unchanged.
        EXPECT_EQ(FileBytes(), before);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
    // The single entry is config.xml itself: no failed step leaves a temporary file behind.
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
    TPriorityListEntity loaded(kProbeList);
    // This loads from the in-memory document, not from the file: getting the three entries at
    // 45000.5 rather than OTHER at 46000 shows each failed save restored the document as well.
    ASSERT_TRUE(serializer.Load(loaded));
    ASSERT_EQ(loaded.GetPriorityList().size(), 3u) << "the document was restored with the file";
    EXPECT_EQ(loaded.GetListVersion(), 45000.5);
    EXPECT_EQ(LoadElsewhere(Path()), kSaved);
}

}  // namespace
