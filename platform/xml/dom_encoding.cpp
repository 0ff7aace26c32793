#include "platform/xml/dom_encoding.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "platform/xml/dom_declaration.h"
#include "platform/xml/dom_markup_scan.h"
#include "platform/xml/dom_thread_errors.h"
#include "platform/xml/xml_chars.h"

namespace xml::dom {

namespace {

struct HandlerClose {
    void operator()(xmlCharEncodingHandler* handler) const { xmlCharEncCloseFunc(handler); }
};
using Handler = std::unique_ptr<xmlCharEncodingHandler, HandlerClose>;

struct BufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
using Buffer = std::unique_ptr<xmlBuffer, BufferFree>;

// bytes decoded by handler and appended to out, a block at a time (a character cut at a block's end is
// decoded with the next); false when they are not valid in its encoding.
bool Decode(xmlCharEncodingHandler* handler, std::string_view bytes, std::string& out) {
    constexpr size_t kBlock = size_t{1} << 20;
    Buffer decoded(xmlBufferCreateSize(4 * kBlock + 64));
    if (!decoded) return false;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(kBlock, bytes.size() - at);
        Buffer in(xmlBufferCreateStatic(const_cast<char*>(bytes.data() + at), n));
        if (!in) return false;
        xmlBufferEmpty(decoded.get());
        const int result = xmlCharEncInFunc(handler, decoded.get(), in.get());
        const size_t used = n - static_cast<size_t>(xmlBufferLength(in.get()));
        if (result < 0 || used == 0) return false;
        out.append(reinterpret_cast<const char*>(xmlBufferContent(decoded.get())),
                   static_cast<size_t>(xmlBufferLength(decoded.get())));
        at += used;
    }
    return true;
}

// What a document's first bytes show it is written in, as the parser tells by them (and by the byte order
// marks of UCS-4, which it takes for UTF-16 or for no mark).
enum class Form { kBytes, kUtf8, kUtf16Le, kUtf16Be, kUcs4Le, kUcs4Be, kUcs4Unusual, kEbcdic };

// The form, and the bytes of the byte order mark that the look ahead steps over.
Form FormOf(std::string_view bytes, size_t& mark) {
    mark = 0;
    if (StartsWithBytes(bytes, {0x00, 0x00, 0xFE, 0xFF}) ||
        StartsWithBytes(bytes, {0xFF, 0xFE, 0x00, 0x00})) {
        mark = 4;
        return bytes[0] ? Form::kUcs4Le : Form::kUcs4Be;
    }
    switch (DetectMarkupUnits(bytes)) {
        case MarkupUnits::kUcs4:
            return StartsWithBytes(bytes, {0x3C, 0x00, 0x00, 0x00})   ? Form::kUcs4Le
                   : StartsWithBytes(bytes, {0x00, 0x00, 0x00, 0x3C}) ? Form::kUcs4Be
                                                                      : Form::kUcs4Unusual;
        case MarkupUnits::kEbcdic:
            return Form::kEbcdic;
        case MarkupUnits::kUtf16Le:
            return Form::kUtf16Le;
        case MarkupUnits::kUtf16Be:
            return Form::kUtf16Be;
        case MarkupUnits::kBytes:
            break;
    }
    if (!StartsWithBytes(bytes, {0xEF, 0xBB, 0xBF})) return Form::kBytes;
    mark = 3;
    return Form::kUtf8;
}

const char16_t* FormName(Form form) {
    switch (form) {
        case Form::kUtf8:
            return u"UTF-8";
        case Form::kUtf16Le:
            return u"UTF-16 (little-endian)";
        case Form::kUtf16Be:
            return u"UTF-16 (big-endian)";
        case Form::kUcs4Le:
            return u"UCS-4 (little-endian)";
        case Form::kUcs4Be:
            return u"UCS-4 (big-endian)";
        default:
            return u"another one";
    }
}

// The names a document of a form shown by its first bytes may declare, in the spellings XML and the parser
// use; a form of two orders is either.
struct FormNames {
    const char* name;
    Form form;
    Form otherForm;
};
constexpr FormNames kFormNames[] = {
    {"UTF-8", Form::kUtf8, Form::kBytes},
    {"UTF8", Form::kUtf8, Form::kBytes},
    {"UTF-16", Form::kUtf16Le, Form::kUtf16Be},
    {"UTF16", Form::kUtf16Le, Form::kUtf16Be},
    {"ISO-10646-UCS-2", Form::kUtf16Le, Form::kUtf16Be},
    {"UCS-2", Form::kUtf16Le, Form::kUtf16Be},
    {"UTF-16LE", Form::kUtf16Le, Form::kUtf16Le},
    {"UTF-16BE", Form::kUtf16Be, Form::kUtf16Be},
    {"ISO-10646-UCS-4", Form::kUcs4Le, Form::kUcs4Be},
    {"UCS-4", Form::kUcs4Le, Form::kUcs4Be},
    {"UCS4", Form::kUcs4Le, Form::kUcs4Be},
    {"UTF-32", Form::kUcs4Le, Form::kUcs4Be},
    {"UTF32", Form::kUcs4Le, Form::kUcs4Be},
    {"UCS-4LE", Form::kUcs4Le, Form::kUcs4Le},
    {"UTF-32LE", Form::kUcs4Le, Form::kUcs4Le},
    {"UCS-4BE", Form::kUcs4Be, Form::kUcs4Be},
    {"UTF-32BE", Form::kUcs4Be, Form::kUcs4Be},
};

// Whether a document of form may declare that encoding; no declared encoding fits any form.
bool Fits(const std::string& declared, Form form) {
    if (declared.empty()) return true;
    for (const FormNames& row : kFormNames)
        if (strcasecmp(declared.c_str(), row.name) == 0) return row.form == form || row.otherForm == form;
    return false;
}

// The encoding the declaration names; head(count) gives the document's first count characters as ASCII,
// fewer at its end. Read until the declaration's "?>", in steps that double: linear in its length.
template <class Head>
std::string DeclarationOf(size_t size, const Head& head) {
    for (size_t count = 256;; count *= 2) {
        const std::string text = head(count);
        if (text.compare(0, 5, "<?xml") != 0) return {};
        if (text.find("?>") != std::string::npos || count >= size) return DeclaredEncoding(text);
    }
}

bool Refuse(std::u16string& reason, std::u16string text) {
    reason = std::move(text);
    return false;
}

std::u16string Quoted(const std::string& name) {
    std::u16string quoted = FromUtf8(name);  // built in place: g++ 12 warns falsely on a literal + temporary
    quoted.insert(quoted.begin(), u'"');
    quoted += u'"';
    return quoted;
}

bool Mismatch(std::u16string& reason, const std::string& declared, Form form) {
    return Refuse(reason, u"The document declares the encoding " + Quoted(declared) + u" but is written in " +
                              FormName(form) + u".");
}

bool Invalid(std::u16string& reason, const std::string& name) {
    return Refuse(reason, u"The document is not valid in its encoding " + Quoted(name) + u".");
}

// A document in bytes or EBCDIC decoded by the encoding it declares, which must read its declaration as
// the look ahead did.
bool FromDeclared(std::string_view bytes, Form form, const std::string& declared, std::string& utf8,
                  std::u16string& reason) {
    Handler handler(xmlFindCharEncodingHandler(declared.c_str()));
    if (!handler)
        return Refuse(reason, u"The document's encoding " + Quoted(declared) + u" is not supported.");
    const bool decoded = Decode(handler.get(), bytes, utf8);
    if (decoded && utf8.compare(0, 5, "<?xml") == 0) return true;
    utf8.clear();
    // Bytes not valid in it are the reason when the declaration is read right; otherwise the document is
    // written in another encoding.
    const Handler fresh(decoded ? nullptr : xmlFindCharEncodingHandler(declared.c_str()));
    std::string start;
    if (fresh && Decode(fresh.get(), bytes.substr(0, 5), start) && start == "<?xml")
        return Invalid(reason, declared);
    return Mismatch(reason, declared, form);
}

// A document in UCS-4 of one order, byte order mark dropped, decoded whatever it declares of UCS-4.
bool FromUcs4(std::string_view bytes, Form form, std::string& utf8, std::u16string& reason) {
    const std::string declared =
        DeclarationOf(bytes.size() / 4, [&](size_t count) { return AsciiHead(bytes, count); });
    if (!Fits(declared, form)) return Mismatch(reason, declared, form);
    Handler handler(xmlFindCharEncodingHandler(form == Form::kUcs4Le ? "UCS-4LE" : "UCS-4BE"));
    if (!handler) return Refuse(reason, u"The document's encoding (UCS-4) cannot be read.");
    if (Decode(handler.get(), bytes, utf8)) return true;
    utf8.clear();
    return Invalid(reason, declared.empty() ? "UCS-4" : declared);
}

}  // namespace

bool DecodeForLoad(std::string_view bytes, std::string& utf8, std::u16string& reason) {
    utf8.clear();
    // What the parser's decoders report is dropped: a refusal's reason says what they met.
    const ThreadErrors quiet(nullptr, nullptr);
    size_t mark = 0;
    const Form form = FormOf(bytes, mark);
    switch (form) {
        case Form::kUcs4Unusual:
            return Refuse(reason,
                          u"The document is written in UCS-4 in a byte order (2143 or 3412) that is not "
                          u"supported.");
        case Form::kUcs4Le:
        case Form::kUcs4Be:
            return FromUcs4(bytes.substr(mark), form, utf8, reason);
        case Form::kUtf16Le:
        case Form::kUtf16Be: {
            // The parser decodes UTF-16 by its first bytes.
            const std::string declared =
                DeclarationOf(bytes.size() / 2, [&](size_t count) { return AsciiHead(bytes, count); });
            return Fits(declared, form) || Mismatch(reason, declared, form);
        }
        case Form::kEbcdic: {
            // Every EBCDIC code page writes the declaration's characters as this one does.
            Handler ebcdic(xmlFindCharEncodingHandler("IBM037"));
            bool readable = ebcdic != nullptr;
            const std::string declared = DeclarationOf(bytes.size(), [&](size_t count) {
                std::string head;
                readable = readable && Decode(ebcdic.get(), bytes.substr(0, count), head);
                return head;
            });
            if (!readable) return Refuse(reason, u"The document's encoding (EBCDIC) cannot be read.");
            if (declared.empty())
                return Refuse(reason,
                              u"The document is written in EBCDIC but does not declare its code page.");
            return FromDeclared(bytes, form, declared, utf8, reason);
        }
        case Form::kUtf8:
        case Form::kBytes:
            break;
    }
    const std::string_view text = bytes.substr(mark);
    const size_t end = text.compare(0, 5, "<?xml") == 0 ? text.find("?>") : std::string_view::npos;
    const std::string declared =
        DeclaredEncoding(text.substr(0, end == std::string_view::npos ? end : end + 2));
    if (Fits(declared, form)) return true;
    if (form == Form::kUtf8) return Mismatch(reason, declared, form);
    return FromDeclared(bytes, form, declared, utf8, reason);
}

}  // namespace xml::dom
