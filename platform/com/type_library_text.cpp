/*
 * Parses the line-based text form of a type library into a Library. Reader::Read cuts the input
 * into lines, SplitLine breaks each line into tokens, and Declaration turns each line into the
 * library header, a new type, or a member of the most recently declared type. Order therefore
 * matters: the library line must come first, and implements, method and field lines belong to
 * whatever type precedes them. Once every line is read, Layout gives each record its field
 * offsets, size and alignment. Any failure returns false with "line N: reason" in the error
 * string.
 */
#include "platform/com/type_library_text.h"

#include <charconv>

#include "platform/base/code_page.h"
#include "platform/com/guid.h"

namespace com::typelib {

namespace {

struct FieldType {
    const char* name;
    ULONG size;
};

// Sizes on this platform; alignment is the size, 8 at most (GUID aligns as its 4-byte first field).
constexpr ULONG kPointer = sizeof(void*);
// These are the only field types accepted; FindFieldType searches this table linearly, so a name
// that is missing here (FLOAT, for example) is refused at parse time.
constexpr FieldType kFieldTypes[] = {
    {"BSTR", kPointer}, {"PTR", kPointer}, {"LONG", 4}, {"ULONG", 4},  {"INT", 4},  {"UINT", 4}, {"SHORT", 2},
    {"USHORT", 2},      {"CHAR", 1},       {"BYTE", 1}, {"DOUBLE", 8}, {"DATE", 8}, {"GUID", 16}};

// tokens and quoted run in parallel, one flag per token, so a quoted token that begins with '#' is
// not taken for a comment.
struct Line {
    std::vector<std::string> tokens;
    std::vector<bool> quoted;
    std::string rest;  // the text after the third token, for method signatures
};

// Tokens are split on spaces and tabs. A quoted token keeps its blanks, and a doubled quote inside
// it stands for one quote character. After the third token of a method line, the remainder is kept
// whole in rest with trailing blanks trimmed, so a parameter list like "([in] long how, [out]
// BSTR* what)" is never tokenised. Returns false on an unterminated quote or on text stuck to a
// closing quote.
bool SplitLine(std::string_view text, Line& line) {
    size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) return true;
        if (line.tokens.size() == 3 && line.tokens[0] == "method") {
            line.rest = std::string(text.substr(i));
            while (!line.rest.empty() && (line.rest.back() == ' ' || line.rest.back() == '\t'))
                line.rest.pop_back();
            return true;
        }
        std::string token;
        const bool quoted = text[i] == '"';
        if (quoted) {
            for (++i;; ++i) {
                if (i == text.size()) return false;
                if (text[i] == '"') {
                    // "Test ""Quoted"" Library" yields Test "Quoted" Library; the skip past the
                    // second quote keeps it from reopening the token.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        token += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                token += text[i];
            }
            // A closing quote must be followed by a blank or the line's end, so "h"x is refused.
            if (i < text.size() && text[i] != ' ' && text[i] != '\t') return false;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') token += text[i++];
        }
        line.tokens.push_back(std::move(token));
        line.quoted.push_back(quoted);
    }
}

// The token is converted to UTF-16 for CLSIDFromString. An empty token is refused whatever the
// conversion reports.
bool ParseGuid(const std::string& text, GUID& guid) {
    return SUCCEEDED(CLSIDFromString(text::Utf8ToUtf16(text).c_str(), &guid)) && !text.empty();
}

// Both parts are decimal and must each be consumed completely. For example, "2.10" gives major 2
// and minor 10. A value without a dot, such as "1", is refused, and so is a part that does not fit
// a WORD, because from_chars reports it out of range.
bool ParseVersion(const std::string& text, WORD& major, WORD& minor) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return false;
    const char* end = text.data() + text.size();
    auto first = std::from_chars(text.data(), text.data() + dot, major);
    auto second = std::from_chars(text.data() + dot + 1, end, minor);
    return first.ec == std::errc() && first.ptr == text.data() + dot && second.ec == std::errc() &&
           second.ptr == end && dot > 0;
}

const FieldType* FindFieldType(const std::string& name) {
    for (const FieldType& type : kFieldTypes)
        if (name == type.name) return &type;
    return nullptr;
}

// Rounds value up to a multiple of alignment, e.g. (9, 8) gives 16; alignment is never zero
// because every table size is nonzero.
ULONG AlignUp(ULONG value, ULONG alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

class Reader {
public:
    // lineNumber counts blank and comment lines too, so error messages point at the real line.
    // Stripping the trailing CR lets CRLF text parse the same as LF text.
    bool Read(std::string_view text, Library& library, std::string& error) {
        size_t lineNumber = 0;
        bool haveLibrary = false;
        while (!text.empty()) {
            ++lineNumber;
            const size_t end = text.find('\n');
            std::string_view raw = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            Line line;
            if (!SplitLine(raw, line)) return Fail(error, lineNumber, "unterminated or misplaced quote");
            // Unquoted tokens are never empty, so front() is safe once quoted[0] is false.
            if (line.tokens.empty() || (!line.quoted[0] && line.tokens[0].front() == '#')) continue;
            const std::string& keyword = line.tokens[0];
            if (!haveLibrary && keyword != "library")
                return Fail(error, lineNumber, "the library line must come first");
            std::string why;
            if (!Declaration(line, library, haveLibrary, why)) return Fail(error, lineNumber, why);
        }
        if (!haveLibrary) return Fail(error, lineNumber, "no library line");
        // Layout runs only after every line has been read, since a record's fields keep accruing
        // until the next type or the end of the text.
        for (TypeEntry& type : library.types)
            if (type.kind == Kind::kRecord) Layout(type);
        return true;
    }

private:
    static bool Fail(std::string& error, size_t line, const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    static std::u16string Wide(const std::string& text) { return text::Utf8ToUtf16(text); }

    // Returns false with a reason in why; each (why = ...), false sets the message and fails in
    // one expression.
    bool Declaration(const Line& line, Library& library, bool& haveLibrary, std::string& why) {
        const auto& t = line.tokens;
        const std::string& keyword = t[0];
        if (keyword == "library") {
            // Exactly NAME, {LIBID}, MAJOR.MINOR and a quoted help string; haveLibrary makes a
            // second library line fail here.
            if (haveLibrary || t.size() != 5 || !line.quoted[4])
                return (why = "library NAME {LIBID} MAJOR.MINOR \"HELP\""), false;
            if (!ParseGuid(t[2], library.libid)) return (why = "bad LIBID"), false;
            if (!ParseVersion(t[3], library.majorVersion, library.minorVersion))
                return (why = "bad version"), false;
            library.name = Wide(t[1]);
            library.help = Wide(t[4]);
            haveLibrary = true;
            return true;
        }
        if (keyword == "importlib") {
            if (t.size() != 2) return (why = "importlib FILE"), false;
            library.imports.push_back(Wide(t[1]));
            return true;
        }
        if (keyword == "coclass" || keyword == "interface") {
            const bool isInterface = keyword == "interface";
            // An interface carries one more token, its base name, so it needs five tokens where a
            // coclass needs four.
            const size_t minimum = isInterface ? 5 : 4;
            if (t.size() < minimum || !line.quoted.back())
                return (why = keyword + " NAME {GUID} ... \"HELP\""), false;
            TypeEntry type;
            type.kind = isInterface ? Kind::kInterface : Kind::kCoclass;
            type.name = Wide(t[1]);
            if (!ParseGuid(t[2], type.guid)) return (why = "bad GUID"), false;
            type.help = Wide(t.back());
            if (isInterface) {
                type.base = Wide(t[3]);
                // Flags are the tokens between the base name and the trailing help; the loop stops
                // before the last token.
                for (size_t i = 4; i + 1 < t.size(); ++i) {
                    if (t[i] == "dual")
                        type.dual = true;
                    else if (t[i] == "oleautomation")
                        type.oleAutomation = true;
                    else
                        return (why = "unknown interface flag " + t[i]), false;
                }
            } else if (t.size() != 4) {
                return (why = "coclass NAME {CLSID} \"HELP\""), false;
            }
            library.types.push_back(std::move(type));
            return true;
        }
        if (keyword == "record") {
            if (t.size() != 2) return (why = "record NAME"), false;
            TypeEntry record;
            record.kind = Kind::kRecord;
            record.name = Wide(t[1]);
            library.types.push_back(std::move(record));
            return true;
        }
        // Member lines attach to the last declared type, whichever kind it is; the kind checks
        // below refuse a mismatch.
        TypeEntry* owner = library.types.empty() ? nullptr : &library.types.back();
        if (keyword == "implements") {
            if (!owner || owner->kind != Kind::kCoclass) return (why = "implements outside a coclass"), false;
            // Only "implements X" or "implements X default" are accepted; any other third token is
            // refused.
            if (t.size() < 2 || t.size() > 3 || (t.size() == 3 && t[2] != "default"))
                return (why = "implements INTERFACE [default]"), false;
            Member member;
            member.name = Wide(t[1]);
            member.isDefault = t.size() == 3;
            owner->members.push_back(std::move(member));
            return true;
        }
        if (keyword == "method") {
            if (!owner || owner->kind != Kind::kInterface)
                return (why = "method outside an interface"), false;
            // The help must be quoted and rest must hold the signature, so "method M \"m\"" with
            // nothing after it is refused.
            if (t.size() != 3 || !line.quoted[2] || line.rest.empty())
                return (why = "method NAME \"HELP\" (PARAMETERS)"), false;
            Member method;
            method.name = Wide(t[1]);
            method.help = Wide(t[2]);
            method.signature = Wide(line.rest);
            owner->members.push_back(std::move(method));
            return true;
        }
        if (keyword == "field") {
            if (!owner || owner->kind != Kind::kRecord) return (why = "field outside a record"), false;
            // Checking the type here ensures the lookup in Layout never returns null.
            if (t.size() != 3 || !FindFieldType(t[1]))
                return (why = "field TYPE NAME with a known type"), false;
            Member field;
            field.name = Wide(t[2]);
            // For a field, signature holds the type name, which Layout looks up again.
            field.signature = Wide(t[1]);
            owner->members.push_back(std::move(field));
            return true;
        }
        why = "unknown declaration " + keyword;
        return false;
    }

    // For CHAR DOUBLE SHORT: CHAR at 0, DOUBLE aligned to 8 at 8 (ending at 16), SHORT at 16
    // (ending at 18). The record alignment is 8, so the size becomes 24, matching the compiler's
    // struct.
    static void Layout(TypeEntry& record) {
        ULONG offset = 0;
        ULONG alignment = 1;
        for (Member& field : record.members) {
            const FieldType* type = FindFieldType(text::Utf16ToUtf8(field.signature));
            // Alignment equals the size, capped at 8, except GUID, which aligns to 4 like its
            // first field. For CHAR GUID that puts the GUID at 4 and makes the size 20.
            const ULONG fieldAlignment = type->size == 16 ? 4 : (type->size > 8 ? 8 : type->size);
            offset = AlignUp(offset, fieldAlignment);
            field.offset = offset;
            offset += type->size;
            if (fieldAlignment > alignment) alignment = fieldAlignment;
        }
        record.size = AlignUp(offset, alignment);
        record.alignment = static_cast<WORD>(alignment);
    }
};

}  // namespace

// The Library is reset first so nothing from a previous use survives. On failure it may still hold
// the lines parsed before the error.
bool ParseLibraryText(std::string_view text, Library& library, std::string& error) {
    library = Library{};
    return Reader().Read(text, library, error);
}

}  // namespace com::typelib
