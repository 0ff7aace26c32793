// TDirectoryProcess: the end-to-end suite's directory as the stand-in program vexa-directory, a process of
// its own serving the network protocol on a loopback port the system gave, driven by its line commands and
// read through its log (tools/directory/directory_console.h).
//
// Start picks a free port, starts the program on it with the seed on its command line (another program
// taking the port in between costs a retry on a new one, five at most), and waits for it to listen. Each
// change or switch waits for the program's answer line (10 s at most). Pushes and Registrations are read
// from its log lines. The destructor ends the program (end of its input, then SIGKILL after 10 s) and reaps
// it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/directory_fixture.h"

namespace e2e {

class TDirectoryProcess final : public TDirectoryFixture {
public:
    TDirectoryProcess() = default;
    // Ends the program; one that started and ends otherwise than with status 0 fails the test.
    ~TDirectoryProcess() override;

    [[nodiscard]] bool Start(const TDirectorySeed& seed) override;
    std::u16string Address() const override { return u"127.0.0.1"; }
    DWORD ConnectionType() const override { return m_port; }

    [[nodiscard]] bool Put(const GUID& guid, const std::u16string& name) override;
    [[nodiscard]] bool PutEntity(const TEntity& entity) override;
    [[nodiscard]] bool PutPriorityList(const GUID& guid, const std::vector<TGroupMember>& members) override;
    [[nodiscard]] bool Remove(const GUID& guid) override;
    [[nodiscard]] bool SetSilent(bool on) override;
    [[nodiscard]] bool SetRefusing(bool on) override;
    [[nodiscard]] bool Drop() override;

    std::unique_ptr<TEntity> Get(const GUID& guid) override;
    std::vector<TPushed> Pushes() override;
    size_t Registrations() override;
    std::string Journal() override;
    bool ServesOtherProcesses() const override { return true; }

    // "update" or "burst" (verb) of the seeded sites first .. first + count - 1, named SiteName(name, i);
    // waits a minute at most for the program's answer.
    [[nodiscard]] bool Sites(const std::string& verb, uint32_t first, uint32_t count,
                             const std::string& name);

    // Sends a command the program answers with a line that repeats it (getentity, hello, dropafter,
    // refuse, remove, put ...); false when no such answer came.
    [[nodiscard]] bool Echoed(const std::string& line) { return Command(line, line).has_value(); }

    // The program's log: for cases that wait on a line the fixture does not name.
    TChildProcess& Program() { return m_program; }
    // More of the program's options (its bounds shortened for a case), for the next Start.
    void AddArguments(const std::vector<std::string>& more) {
        m_arguments.insert(m_arguments.end(), more.begin(), more.end());
    }

private:
    // Sends the command and waits for its answer, a line holding `answer`, `within` at most; the line, or
    // none.
    std::optional<std::string> Command(const std::string& line, const std::string& answer,
                                       std::chrono::milliseconds within = kAnswerWait);
    // NAME=ADDRESS:PORT for the program's --priority and putlist.
    std::string MemberText(const TGroupMember& member) const;

    static constexpr std::chrono::milliseconds kAnswerWait{10000};
    // From the program's start to its listening, seeding included.
    static constexpr std::chrono::milliseconds kStartWait{180000};

    TChildProcess m_program;
    DWORD m_port = 0;
    std::vector<std::string> m_arguments;
};

// The name "name site" that Sites gives a site.
std::u16string SiteName(const std::string& name, uint32_t site);

std::unique_ptr<TDirectoryFixture> MakeDirectoryProcess();

}  // namespace e2e
