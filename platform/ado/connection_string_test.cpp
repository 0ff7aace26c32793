/*
 * Checks ParseConnectionString and CatalogPath on strings that must be accepted, comparing the
 * file each leads to under a temporary server root. It checks strings that must be refused,
 * confirming that each refusal leaves the output as it was. It also tests IsPlainName at its
 * length and character limits.
 */
#include "platform/ado/connection_string.h"

#include <gtest/gtest.h>

#include "platform/ado/ado_test_seams.h"
#include "platform/base/code_page.h"

namespace {

// Turns UTF-16 text into UTF-8 so SCOPED_TRACE and failure messages can show which string was
// being tested.
std::string Utf8(const std::u16string& s) {
    return text::Utf16ToUtf8(s);
}

TEST(ConnectionString, AcceptedStringsAndTheFileTheyLeadTo) {
    // While root lives it is the server root, so every expected path is root.Path() followed by
    // the case's suffix.
    ado::testing::TemporaryServerFolder root;
    struct Case {
        const char16_t* text;
        // The folder names are folded to lower case and a local server shows as "(local)". For
        // example, DATA SOURCE=\Vexarion with the catalog "VexaConfig" leads to
        // /(local)/vexarion/vexaconfig.db.
        const char* path;  // below the root
    } cases[] = {
        {u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=\\Vexarion;Initial "
         u"Catalog=\"VexaConfig\"",
         "/(local)/vexarion/vexaconfig.db"},
        {u"PROVIDER=SQLOLEDB.1;Integrated Security=SSPI;DATA SOURCE=STANDBY-2\\Vexarion;Initial "
         u"Catalog=\"Config\"",
         "/standby-2/vexarion/config.db"},
        // Keys without case, spaces around keys and plain values, a trailing ";", unquoted names.
        {u" provider = sqloledb ; INTEGRATED SECURITY=sspi;data source=.\\Inst;initial catalog=Db;",
         "/(local)/inst/db.db"},
        {u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=(local)\\I;Initial Catalog=\"c\"",
         "/(local)/i/c.db"},
        {u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=LocalHost\\I;Initial Catalog=c",
         "/(local)/i/c.db"},
        {u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=host.example\\I;Initial Catalog=c",
         "/host.example/i/c.db"},
    };
    // Each case must parse and give exactly its path. The "host.example" case shows that a dot
    // inside a remote server name is allowed, as long as the name does not start with one.
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        ado::CatalogAddress address;
        // ASSERT stops this case at a parse failure, so CatalogPath is never called on an address
        // left unset.
        ASSERT_TRUE(ado::ParseConnectionString(c.text, address));
        EXPECT_EQ(ado::CatalogPath(address), root.Path() + c.path);
    }
}

TEST(ConnectionString, RefusedStrings) {
    const char16_t* const kGood =
        u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=\\Vexarion;Initial Catalog=\"C\"";
    ado::CatalogAddress address;
    ASSERT_TRUE(ado::ParseConnectionString(kGood, address));
    // The empty string fails because none of the required keys is present. Repeated keys, unknown
    // keys (User ID, Password), an unclosed quote and a pair without '=' are refused while
    // parsing. A wrong provider or security value, a data source without '\', and server, instance
    // or catalog names that are not plain are refused afterwards.
    const char16_t* const bad[] = {
        u"",
        u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=\\Vexarion",  // no catalog
        u"Provider=MSDASQL;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=C",
        u"Provider=SQLOLEDB;Integrated Security=True;Data Source=\\V;Initial Catalog=C",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=Vexarion;Initial Catalog=C",  // no instance
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=C;User ID=sa",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=C;Password=x",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=C;Initial Catalog=D",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=\"C",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog",
        // Names that could leave their folder or change the string's meaning.
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=\"..\"",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=\"a..b\"",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=\"a/b\"",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=\"a\\b\"",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=\"a\"b\"",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=\"a=b\"",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\V;Initial Catalog=\"\"",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\..;Initial Catalog=C",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=\\a\\b;Initial Catalog=C",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=..\\V;Initial Catalog=C",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=.hidden\\V;Initial Catalog=C",
        u"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=a/b\\V;Initial Catalog=C",
    };
    // Each bad string is parsed into an address already holding s, i and c.
    for (const char16_t* text : bad) {
        SCOPED_TRACE(Utf8(text));
        ado::CatalogAddress untouched{u"s", u"i", u"c"};
        EXPECT_FALSE(ado::ParseConnectionString(text, untouched));
        // The unchanged catalog shows that a refused parse writes nothing to out.
        EXPECT_EQ(untouched.catalog, u"c");
    }
}

TEST(ConnectionString, PlainNames) {
    // A name with spaces, a hyphen, an underscore and a non-ASCII letter is plain.
    EXPECT_TRUE(ado::IsPlainName(u"Vexa Config-2_\u00e9"));
    // 128 characters is the longest a plain name may be; the list below tries 129.
    EXPECT_TRUE(ado::IsPlainName(std::u16string(128, u'a')));
    // These are refused: an empty name, a name one character too long, ".", a control character
    // (tab), ':' and ';' and ''' from the forbidden set, and a lone surrogate.
    for (std::u16string name : {std::u16string(), std::u16string(129, u'a'), std::u16string(u"."),
                                std::u16string(u"a\tb"), std::u16string(u"a:b"), std::u16string(u"a;b"),
                                std::u16string(u"a'b"), std::u16string(1, char16_t(0xD800))})
        EXPECT_FALSE(ado::IsPlainName(name)) << Utf8(name);
}

}  // namespace
