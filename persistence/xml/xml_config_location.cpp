/*
 * Opens an XML configuration file into a document after removing abandoned save files beside it; a
 * missing file yields an empty document, and any other load error fails.
 */
#include "persistence/xml/xml_config_location.h"

#include "core/xml/xml_parse_error.h"
#include "platform/base/win_error.h"
#include "platform/xml/save_files.h"

bool OpenXmlConfigDocument(TXmlDocument& document, const WCHAR* file) {
    if (!file || !*file || !document.Create()) return false;
    xml::RemoveAbandonedSaveFiles(file);
    if (document.Load(file)) return true;
    TXmlParseError error;
    const bool missing =
        document.GetParseError(error) && error.GetErrorCode() == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return missing && document.Reset();
}
