/*
 * Turns a registration script into registry changes in two stages. Tokenize splits the text and
 * applies %NAME% replacements, marking quoted or replaced tokens as literal. Parser then builds a
 * tree of Root and Entry from those tokens. Apply walks the tree, creating keys and writing values
 * when registering, or deleting them when removing. RunRegistrationScript parses the whole script
 * first and then runs Apply inside one registry transaction, committing or rolling back.
 */
#include "platform/com/registration_script.h"

#include <optional>

#include "platform/base/wide_text.h"
#include "platform/com/registry_string.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_transaction.h"

namespace com {

namespace {

// Limits ParseBlock's recursion: the root's block is depth 1 and each nested key block adds one.
constexpr size_t kMaxDepth = 64;
constexpr DWORD kErrorInvalidData = 13;
// Every tokenizing or parsing refusal answers this single code.
const HRESULT kSyntaxError = HRESULT_FROM_WIN32(kErrorInvalidData);

struct Token {
    std::u16string text;
    bool literal;  // quoted or replaced: text only, never a keyword or a root
};

// A val line sets isValue and always carries a value and no children. For a key, value is its
// optional default value and children its nested entries.
struct Entry {
    bool isValue = false;
    bool noRemove = false;
    bool forceRemove = false;
    std::u16string name;
    std::optional<std::u16string> value;
    std::vector<Entry> children;
};

struct Root {
    HKEY key;
    std::vector<Entry> entries;
};

bool Equals(const std::u16string& a, const char16_t* b) {
    return crt::_wcsicmp(a.c_str(), b) == 0;
}

// Sets `replaced` when the token held a %NAME% or %%.
bool Replace(const std::u16string& raw, const Replacements& replacements, std::u16string& out,
             bool& replaced) {
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'%') {
            out += raw[i];
            continue;
        }
        // A percent sign with no closing one fails the token, so '%MODULE' is refused.
        const size_t end = raw.find(u'%', i + 1);
        if (end == std::u16string::npos) return false;
        const std::u16string name = raw.substr(i + 1, end - i - 1);
        replaced = true;
        // %% has an empty name and yields a single percent sign, e.g. '100%% sure' becomes 100%
        // sure.
        if (name.empty()) {
            out += u'%';
        } else {
            const Replacements::value_type* found = nullptr;
            // Every pair is checked and the last match wins when the list holds duplicates.
            for (const auto& replacement : replacements)
                if (crt::_wcsicmp(replacement.first.c_str(), name.c_str()) == 0) found = &replacement;
            if (!found) return false;
            // The item is appended without being rescanned, so a percent sign inside it stays as
            // is.
            out += found->second;
        }
        i = end;
    }
    return true;
}

// Tokens split at white space. A quoted token keeps its spaces, and '' inside it becomes a single
// quote, e.g. 'It''s quoted' gives It's quoted. Replacement runs after splitting, so a replaced
// item containing spaces stays one token.
bool Tokenize(std::u16string_view script, const Replacements& replacements, std::vector<Token>& tokens) {
    size_t i = 0;
    while (true) {
        while (i < script.size() && crt::iswspace(script[i])) ++i;
        if (i == script.size()) return true;
        Token token{{}, script[i] == u'\''};
        std::u16string raw;
        if (token.literal) {
            for (++i;; ++i) {
                // A quote never closed fails the whole script.
                if (i == script.size()) return false;
                if (script[i] == u'\'') {
                    if (i + 1 < script.size() && script[i + 1] == u'\'') {
                        raw += u'\'';
                        ++i;
                        continue;
                    }
                    // A quoted token ends at its closing quote even without following space, so
                    // 'a'b yields the tokens a and b.
                    ++i;
                    break;
                }
                raw += script[i];
            }
        } else {
            while (i < script.size() && !crt::iswspace(script[i])) raw += script[i++];
        }
        bool replaced = false;
        if (!Replace(raw, replacements, token.text, replaced)) return false;
        // Marking replaced text as literal stops it from being read as a brace, a keyword or a
        // root.
        token.literal = token.literal || replaced;
        tokens.push_back(std::move(token));
    }
}

// Recursive descent over the tokens, with m_next as the cursor. Every method advances it only past
// tokens it accepts, except Name and StringValue, which consume a token even on failure; that is
// harmless because failure ends the parse.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    bool ParseScript(std::vector<Root>& roots) {
        while (m_next < m_tokens.size()) {
            // The loop condition guarantees this token exists. A root must be followed by a
            // non-literal { and a block closed by its own }.
            Root root{RootKey(m_tokens[m_next]), {}};
            ++m_next;
            if (!root.key || !Keyword(u"{") || !ParseBlock(root.entries, 1)) return false;
            roots.push_back(std::move(root));
        }
        return true;
    }

private:
    // Names compare without case; a literal or unknown token answers null, which ParseScript
    // refuses.
    static HKEY RootKey(const Token& token) {
        if (token.literal) return nullptr;
        struct Name {
            const char16_t* shortName;
            const char16_t* longName;
            HKEY key;
        };
        const Name names[] = {{u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                              {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                              {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                              {u"HKU", u"HKEY_USERS", HKEY_USERS},
                              {u"HKCC", u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};
        for (const Name& name : names)
            if (Equals(token.text, name.shortName) || Equals(token.text, name.longName)) return name.key;
        return nullptr;
    }

    // Literal tokens never match, so a quoted or replaced { is text.
    bool AtKeyword(const char16_t* word) const {
        return m_next < m_tokens.size() && !m_tokens[m_next].literal && Equals(m_tokens[m_next].text, word);
    }
    bool Keyword(const char16_t* word) {
        if (!AtKeyword(word)) return false;
        ++m_next;
        return true;
    }
    bool Name(std::u16string& name) {
        // Only the structural tokens {, } and = are refused, so words such as s or val can still
        // be key names.
        if (m_next == m_tokens.size() || AtKeyword(u"{") || AtKeyword(u"}") || AtKeyword(u"=")) return false;
        name = m_tokens[m_next++].text;
        // One key per name: empty names, names over 255 characters and any backslash are refused.
        return !name.empty() && name.size() <= 255 && name.find(u'\\') == std::u16string::npos;
    }
    bool StringValue(std::optional<std::u16string>& value) {
        // s compares without case; the token after it is taken as the value whatever it is.
        if (!Keyword(u"s") || m_next == m_tokens.size()) return false;
        value = m_tokens[m_next++].text;
        return true;
    }

    // Entries up to the closing brace of the block, which is consumed.
    bool ParseBlock(std::vector<Entry>& entries, size_t depth) {
        if (depth > kMaxDepth) return false;
        // Running out of tokens before the closing brace fails, which catches a missing }.
        while (!Keyword(u"}")) {
            if (m_next == m_tokens.size()) return false;
            Entry entry;
            // At most one marker is read, so in NoRemove ForceRemove X the second word becomes the
            // key's name.
            if (Keyword(u"NoRemove"))
                entry.noRemove = true;
            else if (Keyword(u"ForceRemove"))
                entry.forceRemove = true;
            if (Keyword(u"val")) {
                entry.isValue = true;
                // val requires a name, =, and an s value, and refuses ForceRemove.
                if (entry.forceRemove || !Name(entry.name) || !Keyword(u"=") || !StringValue(entry.value))
                    return false;
            } else {
                if (!Name(entry.name)) return false;
                // Both parts are optional, but an = must be followed by an s value.
                if (Keyword(u"=") && !StringValue(entry.value)) return false;
                if (Keyword(u"{") && !ParseBlock(entry.children, depth + 1)) return false;
            }
            entries.push_back(std::move(entry));
        }
        return true;
    }

    std::vector<Token> m_tokens;
    size_t m_next = 0;
};

HRESULT FromStatus(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT Apply(HKEY parent, const std::vector<Entry>& entries, bool registering) {
    for (const Entry& entry : entries) {
        HRESULT hr = S_OK;
        if (entry.isValue) {
            // Registering writes a value even when it is marked NoRemove.
            if (registering) {
                hr = FromStatus(detail::WriteStringValue(parent, entry.name.c_str(), *entry.value));
            } else if (!entry.noRemove) {
                const LONG status = RegDeleteValueW(parent, entry.name.c_str());
                // A value already missing counts as removed.
                hr = status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
            }
        } else if (registering) {
            // ForceRemove deletes the key and everything under it before the key is created again,
            // so no stale sub-keys survive.
            if (entry.forceRemove) hr = FromStatus(detail::DeleteKeyTree(parent, entry.name));
            HKEY key = nullptr;
            if (SUCCEEDED(hr))
                hr = FromStatus(RegCreateKeyExW(parent, entry.name.c_str(), 0, nullptr,
                                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                                nullptr));
            if (SUCCEEDED(hr) && entry.value)
                hr = FromStatus(detail::WriteStringValue(key, nullptr, *entry.value));
            if (SUCCEEDED(hr)) hr = Apply(key, entry.children, true);
            // The key is closed whether or not the writes below it failed.
            if (key) RegCloseKey(key);
        } else if (entry.noRemove) {
            HKEY key = nullptr;
            const LONG status = RegOpenKeyExW(parent, entry.name.c_str(), 0, KEY_ALL_ACCESS, &key);
            if (status == ERROR_SUCCESS) {
                hr = Apply(key, entry.children, false);
                RegCloseKey(key);
            } else if (status != ERROR_FILE_NOT_FOUND) {
                hr = FromStatus(status);
            }
        } else {
            // The whole tree goes without visiting children, so NoRemove marks inside a removed
            // key keep nothing.
            hr = FromStatus(detail::DeleteKeyTree(parent, entry.name));
        }
        // The first failure stops the walk and is returned; later entries are not touched.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

bool Parse(std::u16string_view script, const Replacements& replacements, std::vector<Root>& roots) {
    std::vector<Token> tokens;
    return Tokenize(script, replacements, tokens) && Parser(std::move(tokens)).ParseScript(roots);
}

}  // namespace

// Same parse as a run, but the roots are discarded and the registry is untouched.
HRESULT ParseRegistrationScript(std::u16string_view script, const Replacements& replacements) {
    std::vector<Root> roots;
    return Parse(script, replacements, roots) ? S_OK : kSyntaxError;
}

HRESULT RunRegistrationScript(std::u16string_view script, const Replacements& replacements,
                              bool registering) {
    std::vector<Root> roots;
    // Parsing finishes before the transaction starts, so a refused script changes nothing.
    if (!Parse(script, replacements, roots)) return kSyntaxError;

    HRESULT hr = FromStatus(registry::BeginTransaction());
    if (FAILED(hr)) return hr;
    for (const Root& root : roots) {
        hr = Apply(root.key, root.entries, registering);
        if (FAILED(hr)) break;
    }
    // The Apply failure is answered, not the rollback's result.
    if (FAILED(hr)) {
        registry::RollbackTransaction();
        return hr;
    }
    // Success depends on the commit, which can still fail after every Apply succeeded.
    return FromStatus(registry::CommitTransaction());
}

}  // namespace com
