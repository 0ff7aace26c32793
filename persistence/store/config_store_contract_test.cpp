// Every store implementation runs the contract suite: one factory and one line per store.
#include "persistence/store/config_store_contract_test.h"

#include "core/registry.h"
#include "core/xml/xml_document.h"
#include "persistence/registry/registry_config_database.h"
#include "persistence/sql/sql_config_database.h"
#include "persistence/xml/xml_config_location.h"
#include "platform/ado/ado_test_seams.h"
#include "platform/base/temp_folder.h"
#include "platform/com/apartment.h"
#include "platform/registry/registry_test_seams.h"

namespace config_store_contract {

// The registry provider as the fail-over component builds it, over a temporary hive.
class RegistryStores {
public:
    static constexpr StoreOrder kSubFolderOrder = StoreOrder::CaseInsensitiveSorted;
    static constexpr StoreOrder kValueOrder = StoreOrder::Creation;
    static constexpr bool kTypedReads = true;

    TConfigDatabase& Database() { return database; }

private:
    registry::TemporaryHiveFolder hives;
    TRegistryConfigDatabase database{u"SOFTWARE\\Norvane\\VexarionDirectory2.0", TRegistry::kLocalMachine,
                                     u""};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Registry, ConfigStoreContract, RegistryStores);

// The SQL provider on a catalog of a temporary server folder.
class SqlStores {
public:
    static constexpr StoreOrder kSubFolderOrder = StoreOrder::CodeUnit;
    static constexpr StoreOrder kValueOrder = StoreOrder::CodeUnit;
    static constexpr bool kTypedReads = true;

    TConfigDatabase& Database() { return database; }

private:
    ado::testing::TemporaryServerFolder server;
    TSqlConfigDatabase database{u"VexaConfig", u""};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Sql, ConfigStoreContract, SqlStores);

// The XML provider over a new document written to a file after every kept unit of work. Both
// enumerations answer in document order, which is the order of creation. Every value is text to its
// reads, whatever type wrote it.
class XmlStores {
public:
    static constexpr StoreOrder kSubFolderOrder = StoreOrder::Creation;
    static constexpr StoreOrder kValueOrder = StoreOrder::Creation;
    static constexpr bool kTypedReads = false;

    XmlStores() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_TRUE(document.Create());
        const TXmlConfigLocation location(&document, u"Configuration", folder.Wide("config.xml").c_str());
        database = CreateConfigDatabase(&location);
    }
    ~XmlStores() {
        database.reset();
        document.Release();
        CoUninitialize();
    }
    TConfigDatabase& Database() { return *database; }

private:
    TempFolder folder;
    TXmlDocument document;
    std::unique_ptr<TConfigDatabase> database;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Xml, ConfigStoreContract, XmlStores);

}  // namespace config_store_contract
