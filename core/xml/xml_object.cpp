/*
 * Formats the last recorded HRESULT with its meaning from DescribeHResult; source and description
 * are passed as empty texts.
 */
#include "core/xml/xml_object.h"

#include "core/result_messages.h"

void TXmlObject::GetErrorText(TStringEx& out) const {
    TStringEx meaning;
    DescribeHResult(hr, meaning);
    TStringEx::Format(out, u"ErrorCode    = %08lx\nCode meaning = %s\nSource       = %s\nDescription  = %s\n",
                      hr, static_cast<const WCHAR*>(meaning), u"", u"");
}
