#include "platform/xml/dom_parse.h"

#include <fcntl.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/kernel/format_message.h"
#include "platform/xml/dom_bounds.h"
#include "platform/xml/dom_encoding.h"
#include "platform/xml/dom_markup_scan.h"
#include "platform/xml/dom_thread_errors.h"
#include "platform/xml/msxml.h"
#include "platform/xml/xml_chars.h"
#include "platform/xml/xml_test_seams.h"

// What the DOM lets a caller write must load again: its bounds are the parser's.
static_assert(xml::kMaxTextBytes == XML_MAX_TEXT_LENGTH);
static_assert(xml::kMaxNameBytes == XML_MAX_NAME_LENGTH);

namespace xml::dom {

namespace {

std::atomic<size_t> byteLimit{kMaxDocumentBytes};

struct ParseState {
    std::string_view bytes;
    ParseErrorInfo* error;
    // Where the parser's input ends early, before a start tag it must not see (npos: it does not).
    size_t cut = std::string_view::npos;
    bool failed = false;
    TreeBudget budget{};
    // The bytes read and the parser's copy of them.
    size_t held = 0;
    // The parser at work, once there is one.
    xmlParserCtxtPtr parser = nullptr;
    // The bytes the parser decoded from another encoding and those of its dictionary, as last counted.
    size_t parserBytes = 0;
    // The namespace declarations in force at each open element.
    std::vector<size_t> scopes{};
    // The tree builder's own handlers, called once the budget allows a node.
    xmlSAXHandler builder{};
    // Dictionaries the parser has filled (dom_bounds.h: kNamesPerDictionary), kept to the end of the parse:
    // the names of open elements are in them. And what they take.
    std::vector<xmlDictPtr> filled{};
    size_t filledBytes = 0;
    // The parser's own names, in its dictionary before the document's.
    size_t ownNames = 0;
};

// The line of the input that holds the fault, for the report; at most 200 bytes of it.
std::u16string LineOf(std::string_view bytes, int line) {
    size_t start = 0;
    for (int current = 1; current < line && start < bytes.size(); ++current) {
        const size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
    if (start >= bytes.size()) return {};
    std::string_view rest = bytes.substr(start, 200);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return FromUtf8(rest);
}

void Record(ParseState& state, xmlParserCtxtPtr ctxt, LONG code, std::u16string reason, int line,
            int column) {
    if (state.failed) return;
    state.failed = true;
    ParseErrorInfo& error = *state.error;
    error.code = code;
    error.reason = std::move(reason);
    error.line = line;
    error.linepos = column;
    error.filepos = ctxt ? static_cast<LONG>(xmlByteConsumed(ctxt)) : 0;
    error.srcText = LineOf(state.bytes, line);
    // Reaching the end of a cut input is reaching the start tag that was cut off.
    if (state.cut != std::string_view::npos && ctxt && error.filepos >= 0 &&
        static_cast<size_t>(error.filepos) >= state.cut) {
        error.code = XML_E_DOCUMENT_TOO_LARGE;
        error.reason = CrowdedElementReason();
    }
}

ParseState& StateOf(void* userData) {
    return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(userData)->_private);
}

// The first error is the load's; the parse ends there. libxml2 would go on to the end of the input, raising
// an error for each construct after it; halted this way (as its own halt does, without freeing the input
// that the function raising the error still reads) it raises no more.
void OnError(void* userData, xmlErrorPtr error) {
    if (!userData || !error || error->level < XML_ERR_ERROR) return;
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    ctxt->disableSAX = 1;
    ctxt->instate = XML_PARSER_EOF;
    ParseState& state = StateOf(userData);
    if (state.failed) return;
    std::u16string reason = FromUtf8(error->message ? error->message : "The document is not well-formed.");
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
    Record(state, ctxt, kXmlParseErrorBase + error->code, std::move(reason), error->line, error->int2);
}

// What libxml2 reports outside the parser's handlers (its UTF-16 decoder meeting a lone surrogate, its input
// buffers) is an error of the parse like any other, at the parser's place.
void OnStrayError(void* userData, xmlErrorPtr error) {
    const xmlParserCtxtPtr ctxt = static_cast<ParseState*>(userData)->parser;
    if (!ctxt || !error) return;
    xmlError placed = *error;
    // A decoder's numbers lie outside the parser's own; the reason says what it met.
    if (placed.domain == XML_FROM_I18N) placed.code = XML_ERR_INVALID_ENCODING;
    if (placed.line == 0 && ctxt->input) {
        placed.line = ctxt->input->line;
        placed.int2 = ctxt->input->col;
    }
    OnError(ctxt, &placed);
}

// A document type declaration is where entities and external subsets come from: none is accepted.
void OnDoctype(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    const int line = ctxt->input ? ctxt->input->line : 0;
    const int column = ctxt->input ? ctxt->input->col : 0;
    Record(StateOf(userData), ctxt, XML_E_DOCTYPE_REFUSED,
           u"A document type declaration (DOCTYPE) is not allowed.", line, column);
    xmlStopParser(ctxt);
}

void OnExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

// A node past the document's bounds ends the parse before it is built.
void OverBudget(void* userData) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    ParseState& state = StateOf(userData);
    Record(state, ctxt, XML_E_DOCUMENT_TOO_LARGE, state.budget.Reason(), ctxt->input ? ctxt->input->line : 0,
           ctxt->input ? ctxt->input->col : 0);
    xmlStopParser(ctxt);
}

size_t Length(const xmlChar* text) {
    return text ? static_cast<size_t>(xmlStrlen(text)) : 0;
}

// What the load holds besides the tree: the bytes read, the parser's copy of them, what it decoded from
// another encoding (all of it at once, soon after the declaration), the names in its dictionaries.
size_t NamesIn(xmlDictPtr dict) {
    return dict ? static_cast<size_t>(std::max(xmlDictSize(dict), 0)) : 0;
}

size_t DictionaryBytes(xmlDictPtr dict) {
    return dict ? xmlDictGetUsage(dict) + kDictionaryNameBytes * NamesIn(dict) : 0;
}

bool InputFits(ParseState& state, xmlParserCtxtPtr ctxt) {
    const xmlParserInputBufferPtr buffer = ctxt->input ? ctxt->input->buf : nullptr;
    const size_t decoded =
        buffer && buffer->encoder && buffer->buffer ? xmlBufUse(buffer->buffer) + ctxt->input->consumed : 0;
    const size_t counted = decoded + state.filledBytes + DictionaryBytes(ctxt->dict);
    if (counted <= state.parserBytes) return true;
    state.parserBytes = counted;
    return state.budget.SetInput(state.held + counted);
}

// Where the dictionary is not renewed, the document's different names are bounded (dom_bounds.h).
bool NamesFit(ParseState& state, xmlParserCtxtPtr ctxt) {
    if (kRenewsDictionary) return true;
    const size_t names = NamesIn(ctxt->dict);
    return state.budget.SetNames(names > state.ownNames ? names - state.ownNames : 0);
}

#if VEXA_XML_RENEWS_DICTIONARY
// Between two nodes, a full dictionary makes way for a new one. The parser compares some names by address:
// its own ("xml", "xmlns", the XML namespace) and those of the namespace declarations in force; they are
// looked up in the new one. Without memory for it, the full one stays.
void RenewDictionary(ParseState& state, xmlParserCtxtPtr ctxt) {
    if (NamesIn(ctxt->dict) < kNamesPerDictionary) return;
    std::vector<const xmlChar*> declared;
    try {
        state.filled.reserve(state.filled.size() + 1);
        declared.resize(static_cast<size_t>(std::max(ctxt->nsNr, 0)));
    } catch (const std::bad_alloc&) {
        return;
    }
    xmlDictPtr fresh = xmlDictCreate();
    if (!fresh) return;
    xmlDictSetLimit(fresh, XML_MAX_DICTIONARY_LIMIT);
    const xmlChar* xml = xmlDictLookup(fresh, BAD_CAST "xml", -1);
    const xmlChar* xmlns = xmlDictLookup(fresh, BAD_CAST "xmlns", -1);
    const xmlChar* xmlNamespace = xmlDictLookup(fresh, XML_XML_NAMESPACE, -1);
    bool ok = xml && xmlns && xmlNamespace;
    for (size_t i = 0; ok && i < declared.size(); ++i)
        ok = !ctxt->nsTab[i] || (declared[i] = xmlDictLookup(fresh, ctxt->nsTab[i], -1));
    if (!ok) {
        xmlDictFree(fresh);
        return;
    }
    ctxt->str_xml = xml;
    ctxt->str_xmlns = xmlns;
    ctxt->str_xml_ns = xmlNamespace;
    std::copy(declared.begin(), declared.end(), ctxt->nsTab);
    state.filledBytes += DictionaryBytes(ctxt->dict) + kDictionaryBytes;
    state.filled.push_back(ctxt->dict);
    ctxt->dict = fresh;
}
#else
void RenewDictionary(ParseState&, xmlParserCtxtPtr) {}
#endif

// The parser's own names are in its dictionary by now, and none of the document's yet.
void OnStartDocument(void* userData) {
    StateOf(userData).ownNames = NamesIn(static_cast<xmlParserCtxtPtr>(userData)->dict);
    StateOf(userData).builder.startDocument(userData);
}

void OnStartElement(void* userData, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                    const xmlChar** attributes) {
    ParseState& state = StateOf(userData);
    const size_t inScope = (state.scopes.empty() ? 0 : state.scopes.back()) + namespaceCount;
    bool fits =
        NamesFit(state, static_cast<xmlParserCtxtPtr>(userData)) &&
        InputFits(state, static_cast<xmlParserCtxtPtr>(userData)) &&
        state.budget.AddElement(Length(name) + Length(prefix), namespaceCount + attributeCount, inScope);
    // Namespace declarations are kept as records of their own: they count as attributes.
    for (int i = 0; fits && i < namespaceCount; ++i)
        fits = state.budget.AddAttribute(Length(namespaces[2 * i]), Length(namespaces[2 * i + 1]));
    // Five pointers per attribute: name, prefix, URI, value and the end of the value.
    for (int i = 0; fits && i < attributeCount; ++i)
        fits = state.budget.AddAttribute(Length(attributes[5 * i]),
                                         static_cast<size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]));
    if (!fits) return OverBudget(userData);
    state.scopes.push_back(inScope);
    state.builder.startElementNs(userData, name, prefix, uri, namespaceCount, namespaces, attributeCount,
                                 defaulted, attributes);
    RenewDictionary(state, static_cast<xmlParserCtxtPtr>(userData));
}

void OnEndElement(void* userData, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri) {
    ParseState& state = StateOf(userData);
    if (!state.scopes.empty()) state.scopes.pop_back();
    state.builder.endElementNs(userData, name, prefix, uri);
}

// Text joins the text node before it, if any; otherwise it makes a node.
bool AddsTextNode(void* userData) {
    const xmlNodePtr parent = static_cast<xmlParserCtxtPtr>(userData)->node;
    return !parent || !parent->last || parent->last->type != XML_TEXT_NODE;
}

bool TextFits(void* userData, size_t length, bool newNode) {
    ParseState& state = StateOf(userData);
    return InputFits(state, static_cast<xmlParserCtxtPtr>(userData)) && state.budget.AddText(length, newNode);
}

void OnCharacters(void* userData, const xmlChar* text, int length) {
    if (!TextFits(userData, static_cast<size_t>(length), AddsTextNode(userData))) return OverBudget(userData);
    StateOf(userData).builder.characters(userData, text, length);
}

void OnWhitespace(void* userData, const xmlChar* text, int length) {
    if (!TextFits(userData, static_cast<size_t>(length), AddsTextNode(userData))) return OverBudget(userData);
    StateOf(userData).builder.ignorableWhitespace(userData, text, length);
}

void OnCdata(void* userData, const xmlChar* text, int length) {
    if (!TextFits(userData, static_cast<size_t>(length), true)) return OverBudget(userData);
    StateOf(userData).builder.cdataBlock(userData, text, length);
}

void OnComment(void* userData, const xmlChar* text) {
    if (!TextFits(userData, Length(text), true)) return OverBudget(userData);
    StateOf(userData).builder.comment(userData, text);
}

void OnProcessingInstruction(void* userData, const xmlChar* target, const xmlChar* data) {
    ParseState& state = StateOf(userData);
    if (!NamesFit(state, static_cast<xmlParserCtxtPtr>(userData)) ||
        !InputFits(state, static_cast<xmlParserCtxtPtr>(userData)) ||
        !state.budget.AddInstruction(Length(target), Length(data)))
        return OverBudget(userData);
    state.builder.processingInstruction(userData, target, data);
    RenewDictionary(state, static_cast<xmlParserCtxtPtr>(userData));
}

// Every handler that builds a node goes through the budget first.
void Budget(xmlSAXHandler& sax, ParseState& state) {
    state.builder = sax;
    if (sax.startDocument) sax.startDocument = &OnStartDocument;
    if (sax.startElementNs) sax.startElementNs = &OnStartElement;
    if (sax.endElementNs) sax.endElementNs = &OnEndElement;
    if (sax.characters) sax.characters = &OnCharacters;
    if (sax.ignorableWhitespace) sax.ignorableWhitespace = &OnWhitespace;
    if (sax.cdataBlock) sax.cdataBlock = &OnCdata;
    if (sax.comment) sax.comment = &OnComment;
    if (sax.processingInstruction) sax.processingInstruction = &OnProcessingInstruction;
}

// Nothing outside the document is ever read, whatever asks for it.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

void InitialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(&RefuseExternal);
    });
}

bool IsBlank(const xmlChar* text) {
    for (; text && *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
    return true;
}

// The first element among node and its later siblings.
xmlNodePtr ElementFrom(xmlNodePtr node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

// Drops whitespace-only text beside elements (indentation) and answers the deepest element nesting. Walks
// the tree by its links: a list of pending elements would take memory in proportion to the tree.
size_t Tidy(xmlDocPtr doc) {
    size_t deepest = 0;
    size_t depth = 1;
    xmlNodePtr element = xmlDocGetRootElement(doc);
    while (element) {
        deepest = std::max(deepest, depth);
        if (ElementFrom(element->children)) {
            for (xmlNodePtr c = element->children; c;) {
                xmlNodePtr next = c->next;
                if (c->type == XML_TEXT_NODE && IsBlank(c->content)) {
                    xmlUnlinkNode(c);
                    xmlFreeNode(c);
                }
                c = next;
            }
            element = ElementFrom(element->children);
            ++depth;
            continue;
        }
        // The next element after this one's subtree: a later sibling of it or of one of its ancestors.
        for (;;) {
            if (xmlNodePtr next = ElementFrom(element->next)) {
                element = next;
                break;
            }
            element =
                element->parent && element->parent->type == XML_ELEMENT_NODE ? element->parent : nullptr;
            if (!element) break;
            --depth;
        }
    }
    return deepest;
}

std::u16string SystemText(DWORD code) {
    WCHAR text[256] = {};
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                        256, nullptr))
        return u"The file cannot be read.";
    std::u16string reason(text);
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
    return reason;
}

bool FileFailure(ParseErrorInfo& error, DWORD code) {
    error.code = HRESULT_FROM_WIN32(code);
    error.reason = SystemText(code);
    return false;
}

bool TooLarge(ParseErrorInfo& error) {
    error.code = XML_E_DOCUMENT_TOO_LARGE;
    error.reason =
        u"The document is larger than " + FromUtf8(std::to_string(DocumentByteLimit())) + u" bytes.";
    return false;
}

DWORD ReadErrorCode(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_READ_FAULT;
    }
}

}  // namespace

size_t DocumentByteLimit() {
    return byteLimit.load();
}

xmlDocPtr ParseDocument(std::string_view bytes, bool givenAsText, ParseErrorInfo& error) {
    InitialiseOnce();
    error = ParseErrorInfo();
    if (bytes.size() > DocumentByteLimit()) {
        TooLarge(error);
        return nullptr;
    }
    if (bytes.empty()) {
        error.code = kXmlParseErrorBase + XML_ERR_DOCUMENT_EMPTY;
        error.reason = u"The document is empty.";
        return nullptr;
    }
    // A document the look ahead cannot read as it is: decoded to UTF-8 first, or refused.
    std::string decoded;
    std::u16string refusal;
    if (!givenAsText && !DecodeForLoad(bytes, decoded, refusal)) {
        error.code = kXmlParseErrorBase + XML_ERR_UNSUPPORTED_ENCODING;
        error.reason = std::move(refusal);
        error.line = error.linepos = 1;
        return nullptr;
    }
    const size_t original = decoded.empty() ? 0 : bytes.size();
    if (!decoded.empty()) {
        bytes = decoded;
        givenAsText = true;
    }
    ParseState state{bytes, &error};
    const ThreadErrors stray(&OnStrayError, &state);
    // The parser never sees a start tag of too many attributes: its input ends before it, and reaching that
    // end is the refusal.
    state.cut = FindCrowdedStartTag(bytes, givenAsText, kMaxElementAttributes);
    if (state.cut == 0) {
        Record(state, nullptr, XML_E_DOCUMENT_TOO_LARGE, CrowdedElementReason(), 1, 1);
        return nullptr;
    }
    const std::string_view parsed = bytes.substr(0, state.cut);
    // Past the bounds already, the budget refuses the first node.
    state.held = original + bytes.size() + parsed.size();
    static_cast<void>(state.budget.SetInput(state.held));
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(parsed.data(), static_cast<int>(parsed.size()));
    if (!ctxt) {
        error.code = E_OUTOFMEMORY;
        error.reason = u"Not enough memory to read the document.";
        return nullptr;
    }
    ctxt->_private = &state;
    state.parser = ctxt;
    ctxt->sax->serror = &OnError;
    ctxt->sax->internalSubset = &OnDoctype;
    ctxt->sax->externalSubset = &OnExternalSubset;
    // No network, no entity substitution (NOENT is not given), no DTD loading, names owned by their nodes
    // (a node may outlive the document it was parsed into), CDATA as plain text. The encoding is the one the
    // look ahead read in: the parser takes UTF-16 by its first bytes as the look ahead did, and never
    // switches to the one the declaration names, which the look ahead has decoded already.
    const int options = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOCDATA | XML_PARSE_NOERROR |
                        XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
    if (givenAsText) xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    xmlCtxtUseOptions(ctxt, options);
    // IDs are kept in a table of their own that stops growing as the names' does; nothing looks them up.
    ctxt->loadsubset |= XML_SKIP_IDS;
    // After the options, which change the handlers (no CDATA sections).
    Budget(*ctxt->sax, state);
    xmlParseDocument(ctxt);
    xmlDocPtr doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    if (!state.failed && state.cut != std::string_view::npos)
        Record(state, nullptr, XML_E_DOCUMENT_TOO_LARGE, CrowdedElementReason(),
               ctxt->input ? ctxt->input->line : 0, ctxt->input ? ctxt->input->col : 0);
    if (!state.failed && (!ctxt->wellFormed || !ctxt->nsWellFormed || !doc || !xmlDocGetRootElement(doc)))
        Record(state, ctxt, kXmlParseErrorBase + (ctxt->errNo ? ctxt->errNo : XML_ERR_DOCUMENT_EMPTY),
               u"The document is not well-formed.", ctxt->input ? ctxt->input->line : 0,
               ctxt->input ? ctxt->input->col : 0);
    if (!state.failed && Tidy(doc) > kMaxDepth)
        Record(
            state, nullptr, kXmlParseErrorBase + XML_ERR_INTERNAL_ERROR,
            u"The document nests elements deeper than " + FromUtf8(std::to_string(kMaxDepth)) + u" levels.",
            0, 0);
    xmlFreeParserCtxt(ctxt);
    for (xmlDictPtr dict : state.filled) xmlDictFree(dict);
    state.parser = nullptr;
    if (state.failed) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return doc;
}

bool ReadDocumentFile(const std::string& path, std::string& bytes, ParseErrorInfo& error) {
    error = ParseErrorInfo();
    // Non-blocking, so that a FIFO in the file's place cannot hold the caller; only regular files are read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FileFailure(error, ReadErrorCode(errno));
    struct stat info = {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) {
        close(fd);
        return FileFailure(error, ERROR_ACCESS_DENIED);
    }
    const size_t limit = DocumentByteLimit();
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        close(fd);
        return TooLarge(error);
    }
    // Read to the end, not to the size seen: a file that grew meanwhile is still read whole, or refused.
    bytes.clear();
    bytes.reserve(static_cast<size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int failure = errno;
            close(fd);
            return FileFailure(error, ReadErrorCode(failure));
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            close(fd);
            return TooLarge(error);
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace xml::dom

namespace xml::testing {

LimitDocumentBytes::LimitDocumentBytes(size_t bytes) {
    dom::byteLimit = bytes;
}
LimitDocumentBytes::~LimitDocumentBytes() {
    dom::byteLimit = kMaxDocumentBytes;
}

}  // namespace xml::testing
