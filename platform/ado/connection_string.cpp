/*
 * Turns a connection string into a CatalogAddress, and an address into the catalog's folder and
 * .db path below the server root. ParseConnectionString splits the text at each ';' and splits
 * each pair at its first '='. It trims and unquotes the pieces and files each value under one of
 * the four known keys. Only then does it check the provider, the security mode and the names in
 * the data source; out is written only after every check has passed. The path helpers fold each
 * name to ASCII lower case and join the names under ServerRoot. ServerRoot reads a mutex-guarded
 * test override before falling back to state::Folder.
 */
#include "platform/ado/connection_string.h"

#include <mutex>
#include <optional>

#include "platform/ado/name_compare.h"
#include "platform/base/code_page.h"
#include "platform/kernel/state_folder.h"

namespace ado {
namespace {

// Guards g_root_override, which tests set through SetServerRootOverride while other threads may be
// building paths; an empty override means none.
std::mutex g_root_mutex;
std::string g_root_override;

// Folds only 'A'..'Z'; every other code unit, such as é, is left as it is, so folder names match
// EqualsNoCase.
char16_t LowerAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = LowerAscii(c);
    return out;
}

// Strips spaces only; a tab around a key or value stays and makes the key unknown or the name not
// plain.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
}

// A value as written, or unquoted; nullopt for a quote that does not close at the end.
std::optional<std::u16string_view> Unquote(std::u16string_view value) {
    // Spaces outside the quotes are dropped, but spaces inside them are kept. A quoted value
    // cannot hold ';', because the text was already split there. Examples: "C" with its quotes
    // gives C; a lone quote or "C without a closing quote gives nullopt.
    value = Trim(value);
    if (value.empty() || value.front() != u'"') return value;
    if (value.size() < 2 || value.back() != u'"') return std::nullopt;
    return value.substr(1, value.size() - 2);
}

// An empty server, as in the data source \Vexarion, counts as this machine, as do ".", "(local)"
// and "localhost" in any case.
bool IsLocalServer(std::u16string_view server) {
    return server.empty() || server == u"." || detail::EqualsNoCase(server, u"(local)") ||
           detail::EqualsNoCase(server, u"localhost");
}

enum Key { kProvider, kSecurity, kDataSource, kCatalog, kKeyCount };
constexpr std::u16string_view kKeys[kKeyCount] = {u"provider", u"integrated security", u"data source",
                                                  u"initial catalog"};

}  // namespace

bool IsPlainName(std::u16string_view name) {
    // The ".." check covers both ".." itself and names such as a..b, so no name can step out of
    // its folder.
    if (name.empty() || name.size() > 128 || name.find(u"..") != std::u16string_view::npos) return false;
    for (char16_t c : name) {
        // Control characters, DEL and lone or paired UTF-16 surrogates are refused; other
        // non-ASCII letters pass.
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (std::u16string_view(u"\\/:*?\"'<>|;=").find(c) != std::u16string_view::npos) return false;
    }
    return name != u".";
}

bool ParseConnectionString(std::u16string_view text, CatalogAddress& out) {
    std::optional<std::u16string_view> values[kKeyCount];
    while (!text.empty()) {
        // When there is no ';', the whole rest is the last pair and text becomes empty, which ends
        // the loop.
        const size_t end = text.find(u';');
        const std::u16string_view pair = text.substr(0, end);
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
        // Empty or space-only pairs, as from ";;" or a trailing ";", are skipped rather than
        // refused.
        if (Trim(pair).empty()) continue;
        const size_t eq = pair.find(u'=');
        // A pair with no '=', such as "Initial Catalog", fails the whole string.
        if (eq == std::u16string_view::npos) return false;
        const std::u16string_view key = Trim(pair.substr(0, eq));
        const std::optional<std::u16string_view> value = Unquote(pair.substr(eq + 1));
        if (!value) return false;
        int found = -1;
        for (int k = 0; k < kKeyCount; ++k)
            if (detail::EqualsNoCase(key, kKeys[k])) found = k;
        // Fails on any unknown key (User ID and Password included) and on a second value for a key
        // already filled.
        if (found < 0 || values[found]) return false;
        values[found] = *value;
    }
    // All four keys must have appeared; a string missing Initial Catalog fails here.
    for (const auto& v : values)
        if (!v) return false;
    if (!detail::EqualsNoCase(*values[kProvider], u"SQLOLEDB") &&
        !detail::EqualsNoCase(*values[kProvider], u"SQLOLEDB.1"))
        return false;
    if (!detail::EqualsNoCase(*values[kSecurity], u"SSPI")) return false;

    const std::u16string_view source = *values[kDataSource];
    // The server and the instance are split at the first backslash. For "\a\b" the instance
    // becomes "a\b", which IsPlainName then refuses.
    const size_t slash = source.find(u'\\');
    if (slash == std::u16string_view::npos) return false;
    const std::u16string_view server = source.substr(0, slash);
    const std::u16string_view instance = source.substr(slash + 1);
    const std::u16string_view catalog = *values[kCatalog];
    if (!IsPlainName(instance) || !IsPlainName(catalog)) return false;
    // A remote server must itself be a plain name and must not start with '.'. So ".hidden" and
    // ".." are refused here, while "." has already been taken as local.
    if (!IsLocalServer(server) && (!IsPlainName(server) || server.front() == u'.')) return false;

    out.server = IsLocalServer(server) ? std::u16string() : std::u16string(server);
    out.instance = instance;
    out.catalog = catalog;
    return true;
}

std::string ServerRoot() {
    {
        std::lock_guard<std::mutex> lock(g_root_mutex);
        // The lock is released before state::Folder is called, so only the override read is
        // serialized.
        if (!g_root_override.empty()) return g_root_override;
    }
    return state::Folder("VEXA_SQL_DIR", "sql");
}

void SetServerRootOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_root_mutex);
    g_root_override = folder;
}

std::string CatalogFolder(const CatalogAddress& address) {
    const std::string server =
        address.server.empty() ? std::string("(local)") : text::Utf16ToUtf8(Lower(address.server));
    return ServerRoot() + "/" + server + "/" + text::Utf16ToUtf8(Lower(address.instance));
}

std::string CatalogPath(const CatalogAddress& address) {
    // Example: the catalog "VexaConfig" in that folder becomes vexaconfig.db.
    return CatalogFolder(address) + "/" + text::Utf16ToUtf8(Lower(address.catalog)) + ".db";
}

}  // namespace ado
