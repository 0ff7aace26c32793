// Test support for the XML stores: a provider over a new document written to config.xml in a fresh
// folder, on a thread in the multithreaded apartment.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/xml/xml_document.h"
#include "persistence/store/config_database.h"
#include "persistence/store/store_unit.h"
#include "persistence/xml/xml_config_location.h"
#include "platform/base/temp_folder.h"
#include "platform/com/apartment.h"

class XmlConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(document.Create());
        database = Provider();
        ASSERT_NE(database, nullptr);
    }
    void TearDown() override {
        database.reset();
        document.Release();
        CoUninitialize();
    }
    std::unique_ptr<TConfigDatabase> Provider() {
        const TXmlConfigLocation location(&document, u"Configuration", File().c_str());
        return CreateConfigDatabase(&location);
    }
    std::u16string File() const { return folder.Wide("config.xml"); }
    // "V" of the entity, read in a unit of its own.
    uint32_t Read(TConfigDatabase& db, const GUID& guid) {
        TStoreUnit store(&db, TGuid(guid));
        uint32_t value = 0;
        EXPECT_TRUE(store && store->GetDword(nullptr, u"V", &value));
        return value;
    }
    std::string FileBytes() const { return folder.Read("config.xml"); }
    // The document as its file would hold it (without writing the file).
    std::u16string Xml() {
        TStringEx xml;
        EXPECT_TRUE(document.GetXml(xml));
        return xml.GetLength() ? std::u16string(xml) : std::u16string();
    }

    TempFolder folder;
    TXmlDocument document;
    std::unique_ptr<TConfigDatabase> database;
};
