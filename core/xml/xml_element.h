// TXmlElement: the element wrapper, with attributes and typed child values: an element's child element
// holds a value as its text, in the forms of xml_value_text.h.
//
// Child values:
// - GetChildText(name, out): the text of the first child element called name; false, out unchanged, when
//   there is none.
// - SetChildText(name, text): the first child element called name (made at the end when missing) gets
//   the text in its first text node, in place; its other children stay. A child without a text node gets
//   one at its end (none for the empty text). False, nothing changed, when the name is no XML name or the
//   text holds what XML cannot (control characters, lone surrogates); a child made for it is taken back
//   then.
// - The typed forms (Int, Double, Bool, DateTime, Date, Time) write their text form and read it back
//   strictly: a child whose text is not in the form is not read (false, out unchanged). The date forms
//   refuse a null date-time; an invalid one is written as "Invalid datetime", which never reads back.
// Children are matched by their literal name, never through an expression.
#pragma once

#include "core/date_time.h"
#include "core/string_ex.h"
#include "core/xml/xml_node.h"

class TXmlElement : public TXmlNodeOf<IXMLDOMElement> {
public:
    // A new element called name, appended as the last child of parent; this wrapper is bound to it.
    [[nodiscard]] bool Create(const WCHAR* name, TXmlNode& parent);
    // Binds to parent's first child element called name; false, the wrapper as it was, when there is none.
    [[nodiscard]] bool Find(const WCHAR* name, TXmlNode& parent);
    // The same, among the children called name whose attribute has exactly the text value.
    [[nodiscard]] bool Find(const WCHAR* name, TXmlNode& parent, const WCHAR* attribute, const WCHAR* value);
    // Binds this wrapper to the element other is bound to (or unbinds it).
    void Assign(const TXmlElement& other);
    bool GetTagName(TStringEx& out);

    [[nodiscard]] bool SetAttribute(const WCHAR* name, const WCHAR* text);
    [[nodiscard]] bool SetAttributeInt(const WCHAR* name, int value);
    // True also when there was none.
    [[nodiscard]] bool RemoveAttribute(const WCHAR* name);
    // False, out unchanged, when absent.
    bool GetAttribute(const WCHAR* name, TStringEx& out);
    // False, out unchanged, when absent or not a decimal integer.
    bool GetAttributeInt(const WCHAR* name, int& out);

    [[nodiscard]] bool SetChildText(const WCHAR* name, const WCHAR* text);
    [[nodiscard]] bool SetChildInt(const WCHAR* name, int value);
    [[nodiscard]] bool SetChildDouble(const WCHAR* name, double value);
    [[nodiscard]] bool SetChildBool(const WCHAR* name, bool value);
    [[nodiscard]] bool SetChildDateTime(const WCHAR* name, const TDateTime& value);
    [[nodiscard]] bool SetChildDate(const WCHAR* name, const TDateTime& value);
    [[nodiscard]] bool SetChildTime(const WCHAR* name, const TDateTime& value);
    bool GetChildText(const WCHAR* name, TStringEx& out);
    bool GetChildInt(const WCHAR* name, int& out);
    bool GetChildDouble(const WCHAR* name, double& out);
    bool GetChildBool(const WCHAR* name, bool& out);
    bool GetChildDateTime(const WCHAR* name, TDateTime& out);
    bool GetChildDate(const WCHAR* name, TDateTime& out);
    bool GetChildTime(const WCHAR* name, TDateTime& out);

    // The attribute operations on the first child element called child; false when there is none.
    [[nodiscard]] bool SetChildAttribute(const WCHAR* child, const WCHAR* name, const WCHAR* text);
    [[nodiscard]] bool SetChildAttributeInt(const WCHAR* child, const WCHAR* name, int value);
    bool GetChildAttribute(const WCHAR* child, const WCHAR* name, TStringEx& out);
    bool GetChildAttributeInt(const WCHAR* child, const WCHAR* name, int& out);

    // Replaces the element's content by the text (no text node for the empty text). False, the content as
    // it was, when XML cannot hold the text.
    [[nodiscard]] bool SetContentText(const WCHAR* text);

    // out receives indent blanks, the tag name, ` name = "value"` per attribute, then either ` = "text"`
    // and a line feed (no child elements) or a line feed and the dump of each child element at indent + 2.
    void DumpText(TStringEx& out, int indent) override;

private:
    // The first text node child takes the text; without one, a text node is appended (not for the empty
    // text). False, nothing changed, when XML cannot hold the text.
    [[nodiscard]] bool SetFirstText(const WCHAR* text);
    // made holds a new text node of this element's document with the text, in no tree yet; false when the
    // node cannot be made or XML cannot hold the text.
    [[nodiscard]] bool MakeTextNode(const WCHAR* text, TXmlNode& made);
};
