#include "platform/xml/dom_encoding.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <memory>

#include "platform/xml/dom_markup_scan.h"
#include "platform/xml/xml_chars.h"

namespace xml::dom {

namespace {

// The parser reads the encoding name within the declaration, which comes first.
constexpr size_t kDeclarationUnits = 200;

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

// The encoding name of the declaration at the start of head ("" when there is none).
std::string DeclaredEncoding(const std::string& head) {
    if (head.compare(0, 5, "<?xml") != 0) return {};
    const size_t end = head.find("?>");
    const std::string declaration = head.substr(0, end);
    size_t at = declaration.find("encoding");
    if (at == std::string::npos) return {};
    at += 8;
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '=')) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    const size_t close = declaration.find(declaration[at], at + 1);
    return close == std::string::npos ? std::string() : declaration.substr(at + 1, close - at - 1);
}

bool Is(const std::string& name, const char* other) {
    return strcasecmp(name.c_str(), other) == 0;
}

bool Refuse(std::u16string& reason, std::u16string text) {
    reason = std::move(text);
    return false;
}

}  // namespace

bool DecodeForLoad(std::string_view bytes, std::string& utf8, std::u16string& reason) {
    utf8.clear();
    const MarkupUnits units = DetectMarkupUnits(bytes);
    std::string head = AsciiHead(bytes, kDeclarationUnits);
    if (units == MarkupUnits::kEbcdic) {
        // The parser reads the declaration in the EBCDIC all code pages share, as this does.
        Handler ebcdic(xmlFindCharEncodingHandler("IBM037"));
        head.clear();
        if (!ebcdic || !Decode(ebcdic.get(), bytes.substr(0, kDeclarationUnits), head))
            return Refuse(reason, u"The document's encoding (EBCDIC) cannot be read.");
    }
    const std::string declared = DeclaredEncoding(head);
    if (units != MarkupUnits::kEbcdic &&
        (declared.empty() || Is(declared, "UTF-8") || Is(declared, "UTF8") || Is(declared, "UTF-16") ||
         Is(declared, "UTF16") || (units == MarkupUnits::kUtf16Le && Is(declared, "UTF-16LE")) ||
         (units == MarkupUnits::kUtf16Be && Is(declared, "UTF-16BE"))))
        return true;
    std::u16string name = FromUtf8(declared);  // built in place: g++ 12 warns falsely on a literal + temporary
    name.insert(name.begin(), u'"');
    name += u'"';
    if (units != MarkupUnits::kBytes && units != MarkupUnits::kEbcdic)
        return Refuse(reason, u"The document declares the encoding " + name + u" but is written in another one.");
    Handler handler(declared.empty() ? nullptr : xmlFindCharEncodingHandler(declared.c_str()));
    if (!handler) return Refuse(reason, u"The document's encoding " + name + u" is not supported.");
    if (!Decode(handler.get(), bytes, utf8) || utf8.empty())
        return Refuse(reason, u"The document is not valid in its encoding " + name + u".");
    return true;
}

}  // namespace xml::dom
