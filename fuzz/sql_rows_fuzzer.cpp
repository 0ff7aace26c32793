// Reads an entity of the SQL configuration database whose rows hold arbitrary values, as another program or a
// damaged catalog could leave them: value rows of any folder, name and type whose value column holds a value
// of any kind (the server's columns take a number, a large number, a real, a text, bytes or NULL alike), a
// header row whose columns hold values of any kind, and a version of any kind. The rows go in behind the
// provider's back, on a connection of their own, so every load reads them from the database. Then the checks
// of stored_entity_checks.h run over the SQL provider: every read keeps within its buffer, a priority list
// that loads saves and loads back the same, and a class that loads, once saved, loads the same from then on.
// Input: a byte that picks the class loaded (stored_entity_checks.h), then records {u8 kind (value row,
// header column, version), u8 folder or column, u8 name, u8 type, u8 value kind, u8 length, bytes}.
// The records leave the rows that writing them one by one, in their order, would leave: for each value row,
// header column and the version, the last record the server takes. They are written from the last record
// back, in fewer statements: a record is skipped once a later one for its row, column or version was taken,
// or when a later one wrote the very same, so an input of a thousand records costs a few statements.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "entities/entity_classes.h"
#include "fuzz/stored_entity_checks.h"
#include "persistence/sql/sql_config_location.h"
#include "persistence/store/config_location.h"
#include "platform/ado/ado_test_seams.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"

namespace {

using stored_fuzz::kEntity;
using stored_fuzz::Pick;

constexpr const WCHAR* kCatalog = u"VexaFuzz";
constexpr const WCHAR* kConnection =
    u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=\\Vexarion;Initial Catalog=\"VexaFuzz\"";
constexpr const WCHAR* kGuidText = u"{5EC0DA7A-0019-4C1A-8001-020304050607}";

// A value as SQL: the expression that stands in the statement and the parameters it binds. Expressions are
// fixed texts; only the parameters come from the input.
struct SqlValue {
    const WCHAR* expression;
    std::vector<std::pair<LONG, ado::Value>> parameters;
};

int32_t Number(const uint8_t* bytes, size_t n, size_t from) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && from + i < n; ++i) value |= static_cast<uint32_t>(bytes[from + i]) << (8 * i);
    return static_cast<int32_t>(value);
}

SqlValue MakeValue(uint8_t kind, const uint8_t* bytes, size_t n) {
    const auto integer = [](int32_t v) {
        return std::make_pair(ado::adInteger, ado::Value::Integer(ado::ValueKind::I4, v));
    };
    switch (kind % 6) {
        case 0:
            return {u"?", {std::make_pair(ado::adInteger, ado::Value::Null())}};
        case 1:
            return {u"?", {integer(Number(bytes, n, 0))}};
        case 2:  // beyond 32 bits
            return {u"(? * 4294967296 + ?)", {integer(Number(bytes, n, 4)), integer(Number(bytes, n, 0))}};
        case 3:
            return {u"(? / 1024.0)", {integer(Number(bytes, n, 0))}};
        case 4: {
            std::u16string text;
            for (size_t i = 0; i + 1 < n; i += 2) text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
            return {u"?", {std::make_pair(ado::adVarWChar, ado::Value::OfText(std::move(text)))}};
        }
        default:
            return {u"?", {std::make_pair(ado::adVarBinary, ado::Value::OfBytes({bytes, bytes + n}))}};
    }
}

// What a record writes, as bytes: where (the value row's folder, name and type, the header column, or
// nothing for the version) and, when withValue, what MakeValue makes of the record's value. Two records of
// one signature write the same, so the server takes both or neither, and the second changes nothing the
// first left.
std::string Signature(std::initializer_list<uint32_t> where, bool withValue, uint8_t kind,
                      const uint8_t* bytes, size_t n) {
    std::string out;
    const auto add = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (uint32_t w : where) add(w);
    if (!withValue) return out;
    add(kind % 6);
    switch (kind % 6) {
        case 0:
            break;
        case 2:
            add(static_cast<uint32_t>(Number(bytes, n, 4)));
            [[fallthrough]];
        case 1:
        case 3:
            add(static_cast<uint32_t>(Number(bytes, n, 0)));
            break;
        default:
            out.append(reinterpret_cast<const char*>(bytes), kind % 6 == 4 ? n & ~size_t{1} : n);
    }
    return out;
}

// The header's columns an input may set (the row's Guid and its creation time are the server's).
constexpr const WCHAR* kHeaderColumns[] = {u"Name",
                                           u"Description",
                                           u"EntityType",
                                           u"ParentGuid",
                                           u"RemoteGuid",
                                           u"ApplicationGuid",
                                           u"IsRunning",
                                           u"timestampIsRunning",
                                           u"timestampName",
                                           u"timestampRemoteGuid",
                                           u"timestampParentGuid",
                                           u"timestampApplicationGuid",
                                           u"timestampDescription"};

struct Fixture {
    Fixture() {
        RegisterEntityClasses();
        // In memory where the system offers it: an input is dozens of statements and commits.
        if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
        server = std::make_unique<ado::testing::TemporaryServerFolder>();
        if (writer.Open(kConnection, u"", u"", ado::adOptionUnspecified) != S_OK) std::abort();
        const TSqlConfigLocation location(kCatalog, u"");
        serializer.SetDatabase(CreateConfigDatabase(&location));
        if (!serializer.GetDatabase()) std::abort();
    }
    // The statement of fixed texts around the values' expressions, with the parameters in order; true when
    // the server took it. A row the server refuses (a NULL where none may stand, a type no row may have) is
    // not written, which is fine.
    bool Run(const std::u16string& text, std::vector<std::pair<LONG, ado::Value>> parameters) {
        ado::Command command;
        if (command.put_ActiveConnection(&writer) != S_OK) std::abort();
        command.put_CommandText(text.c_str());
        command.put_CommandType(ado::adCmdText);
        for (auto& [type, value] : parameters)
            if (command.AppendParameter(type, std::move(value)) != S_OK) std::abort();
        LONG affected = 0;
        return command.Execute(&affected, ado::adExecuteNoRecords, nullptr) == S_OK;
    }

    std::unique_ptr<ado::testing::TemporaryServerFolder> server;
    ado::Connection writer;
    TEntityConfigSerializer serializer;
};

std::pair<LONG, ado::Value> Text(const WCHAR* text) {
    return {ado::adVarWChar, ado::Value::OfText(text ? text : u"")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    stored_fuzz::StartWithLongInputs(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size > 4096) return 0;
    // One transaction for the whole setting of the stage, from an empty entity.
    if (fixture.writer.BeginTrans(nullptr) != S_OK) std::abort();
    for (const WCHAR* table :
         {u"DELETE FROM ConfigValues WHERE Guid = ?", u"DELETE FROM EntityConfig WHERE Guid = ?",
          u"DELETE FROM EntityVersion WHERE Guid = ?"})
        fixture.Run(table, {Text(kGuidText)});

    const uint8_t selector = size ? data[0] : 0;
    struct Record {
        uint8_t kind, folder, name, type, valueKind;
        const uint8_t* bytes;
        size_t length;
    };
    std::vector<Record> records;
    for (size_t pos = 1; pos + 6 <= size;) {
        const size_t length = std::min<size_t>(data[pos + 5], size - pos - 6);
        records.push_back({static_cast<uint8_t>(data[pos] % 3), data[pos + 1], data[pos + 2], data[pos + 3],
                           data[pos + 4], data + pos + 6, length});
        pos += 6 + length;
    }
    uint8_t lastFolder = 0, lastName = 0, lastLength = 0;
    for (const Record& r : records)
        if (r.kind == 0) {
            lastFolder = r.folder;
            lastName = r.name;
            lastLength = static_cast<uint8_t>(r.length);
        }

    // Value rows, many to a statement and the last record first: INSERT OR IGNORE takes for each key the
    // first row the server accepts and skips the rest, so each key ends with the last record's row that
    // the server takes.
    constexpr size_t kRowsPerStatement = 100;
    std::u16string text;
    std::vector<std::pair<LONG, ado::Value>> parameters;
    size_t rows = 0;
    auto flush = [&] {
        if (rows) fixture.Run(text, std::move(parameters));
        text.clear();
        parameters.clear();
        rows = 0;
    };
    std::unordered_set<std::string> written;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        if (r->kind != 0) continue;
        // The value stands in the column of its type; the server refuses any other place.
        const int32_t rowType = r->type % 5;
        const bool valued = rowType >= 1 && rowType <= 3;
        const uint32_t folder = r->folder % std::size(stored_fuzz::kFolders);
        const uint32_t name = r->name % std::size(stored_fuzz::kNames);
        if (!written
                 .insert(Signature({folder, name, static_cast<uint32_t>(rowType)}, valued, r->valueKind,
                                   r->bytes, r->length))
                 .second)
            continue;
        SqlValue value = MakeValue(r->valueKind, r->bytes, r->length);
        text +=
            rows ? u", (?, ?, ?, ?, ?, "
                 : u"INSERT OR IGNORE INTO ConfigValues (Guid, Keyname, ValueName, IsFolder, Type, ValueInt, "
                   u"ValueStr, ValueBin) VALUES (?, ?, ?, ?, ?, ";
        for (int32_t column = 1; column <= 3; ++column) {
            text += column == rowType ? value.expression : u"NULL";
            text += column < 3 ? u", " : u")";
        }
        parameters.push_back(Text(kGuidText));
        parameters.push_back(Text(Pick(stored_fuzz::kFolders, r->folder)));
        parameters.push_back(Text(Pick(stored_fuzz::kNames, r->name)));
        parameters.push_back({ado::adInteger, ado::Value::Integer(ado::ValueKind::I4, rowType == 0)});
        parameters.push_back({ado::adInteger, ado::Value::Integer(ado::ValueKind::I4, rowType)});
        if (valued)
            for (auto& p : value.parameters) parameters.push_back(std::move(p));
        if (++rows == kRowsPerStatement) flush();
    }
    flush();

    // Header columns, the last record first; a column the server took once is done, and a value it refused
    // for a column is not sent again.
    bool header = false;
    bool columnDone[std::size(kHeaderColumns)] = {};
    std::unordered_set<std::string> refused;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        if (r->kind != 1) continue;
        if (!header)
            fixture.Run(u"INSERT INTO EntityConfig (Guid) VALUES (?) ON CONFLICT (Guid) DO NOTHING",
                        {Text(kGuidText)});
        header = true;
        const uint8_t column = r->folder % std::size(kHeaderColumns);
        bool& done = columnDone[column];
        if (done) continue;
        if (!refused.insert(Signature({column}, true, r->valueKind, r->bytes, r->length)).second) continue;
        SqlValue value = MakeValue(r->valueKind, r->bytes, r->length);
        text = u"UPDATE EntityConfig SET ";
        text += Pick(kHeaderColumns, r->folder);
        text += u" = ";
        text += value.expression;
        text += u" WHERE Guid = ?";
        parameters = std::move(value.parameters);
        parameters.push_back(Text(kGuidText));
        done = fixture.Run(text, std::move(parameters));
    }

    // The version: the last record the server takes.
    refused.clear();
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        if (r->kind != 2) continue;
        if (!refused.insert(Signature({}, true, r->valueKind, r->bytes, r->length)).second) continue;
        SqlValue value = MakeValue(r->valueKind, r->bytes, r->length);
        text = u"INSERT OR REPLACE INTO EntityVersion (Guid, Version) VALUES (?, ";
        text += value.expression;
        text += u")";
        parameters.clear();
        parameters.push_back(Text(kGuidText));
        for (auto& p : value.parameters) parameters.push_back(std::move(p));
        if (fixture.Run(text, std::move(parameters))) break;
    }
    if (fixture.writer.CommitTrans() != S_OK) std::abort();

    // A store of an older version is not saved over until it can be converted; the version is read as the
    // store reads it.
    TConfigDatabase& database = *fixture.serializer.GetDatabase();
    uint32_t version = 0;
    bool older = false;
    if (TConfigStore* store = database.OpenEntityStore(kEntity)) {
        older = store->ReadVersion(&version) && version < kConfigSchemaVersion;
        database.ReleaseStoreFailed(store);
    }
    stored_fuzz::CheckStoredEntity(fixture.serializer, older, selector, lastFolder, lastName, lastLength);
    return 0;
}
