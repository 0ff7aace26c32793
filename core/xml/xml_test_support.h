// Test support for the XML wrappers: the apartment every test thread needs for documents, and a fresh
// document loaded from a text.
#pragma once

#include <gtest/gtest.h>

#include "core/xml/xml_document.h"
#include "platform/com/apartment.h"

class XmlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(document.Create());
    }
    void TearDown() override {
        root.Release();
        document.Release();
        CoUninitialize();
    }
    // Loads text and binds root to its document element.
    void Load(const WCHAR* text) {
        ASSERT_TRUE(document.LoadXml(text)) << std::u16string(document.GetLastError()).size();
        ASSERT_TRUE(document.GetDocumentElement(root));
    }
    std::u16string Xml(TXmlNode& node) {
        TStringEx xml;
        EXPECT_TRUE(node.GetXml(xml));
        return xml.GetLength() ? std::u16string(xml) : std::u16string();
    }

    TXmlDocument document;
    TXmlElement root;
};
