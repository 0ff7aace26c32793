/*
 * Holds the module's type library as one text constant, read line by line: a library line, an
 * imported library, and then coclasses, interfaces and records. Each member line is indented two
 * spaces under its owner.
 */
#include "failover/type_library_text.h"

// Each coclass lists the two interfaces it implements, the first marked default. Each of the four
// interfaces derives from IUnknown and gives, for each method, its name, a quoted help string and
// its parameters tagged [in] or [out]. The two records are the element types of the
// GetPriorityList and GetAppInstanceName out-arrays; Appstruct has the same shape as TSyncApp (a
// BSTR name and a LONG stop flag). ResyncConfigurationList appears in two interfaces with
// different signatures: no arguments, or a char buffer and its size. Priority lists move as a char
// buffer and a byte count through StreamPriorityList and UnstreamPriorityList. The closing
// delimiter sits on its own line, so the text ends with a newline.
const char kTypeLibraryText[] =
    R"(library NORVVEXADIRECTORYLib {8DD598B5-94BF-4E70-B762-7744C050DFD1} 1.0 "NORVVexaDirectory 1.0 Type Library"
importlib stdole2.tlb
coclass NORVVexaConfigMgr {2091E9C6-FB00-48E1-9607-236E9F997370} "NORVVexaConfigMgr Class"
  implements IConfigurationMgr default
  implements IVexaConfigurationMgr
interface IConfigurationMgr {88D88CDC-C4D5-41E0-96EF-2F020E0AC2E5} IUnknown "IConfigurationMgr Interface"
  method Initialize "method Initialize" ([in] IUnknown* pNotify)
  method Shutdown "method Shutdown" ()
  method GetListenPort "method GetListenPort" ([out] unsigned long* out_pdwListenPort)
  method GetPriorityList "method GetPriorityList" ([out] NORVPriority** out_pPriority, [out] unsigned long* out_pdwNumEntry)
  method GetSystemID "method GetSystemID" ([out] BSTR* out_pbstrSystemID)
  method GetReplicatorGuidList "method GetReplicatorGuidList" ([out] GUID** out_pReplicator, [out] unsigned long* out_pdwNumEntry)
  method GetAppInstanceName "method GetAppInstanceName" ([out] Appstruct** out_pbstrAppName, [out] unsigned long* out_pdwNumEntry)
  method GetPriorityListVersion "method GetPriorityListVersion" ([out] DATE* out_pdateVersion)
  method StreamPriorityList "method StreamPriorityList" ([out] char** out_ppList, [out] unsigned long* out_pdwSize)
  method UnstreamPriorityList "method UnstreamPriorityList" ([in] char* in_pList, [in] unsigned long in_dwSize)
  method IsPrimary "method IsPrimary" ([out] long* out_pPrimary)
  method GetSystemPriority "method GetSystemPriority" ([out] char* out_cPriority)
  method IsSoftBroken "method IsSoftBroken" ([out] long* out_bSoftBroken)
  method GetSystemIP "method GetSystemIP" ([in] BSTR in_bstrSystemID, [out] BSTR* out_pbstrSystemIP)
  method IsSystemInList "method IsSystemInList" ([out] long* out_bPresent)
record NORVPriority
  field BSTR bstrName
  field BSTR bstrIP
  field ULONG dwPort
  field CHAR nPriority
record Appstruct
  field BSTR bstrAppName
  field LONG bStop
interface IVexaConfigurationMgr {D6BEDDE7-C2DB-43A5-8C1C-79D7A3A5E17D} IUnknown "IVexaConfigurationMgr Interface"
  method SetReplicator "method SetReplicator" ([in] IUnknown* pReplicator)
  method ResyncConfigurationList "method ResyncConfigurationList" ()
  method GetConnectionType "method GetConnectionType" ([in] BSTR in_bstrSystemIP, [out] unsigned long* out_pdwConnectionType)
  method SetSoftBroken "method SetSoftBroken" ([in] long in_bStatus)
coclass NORVVexaReplicator {7CBC3165-9A87-4781-B795-63D5FD37E7D0} "NORVVexaReplicator Class"
  implements IReplicator default
  implements IVexaReplicator
interface IReplicator {AA503310-9EC3-4B4E-A292-00CF5FF3E0DD} IUnknown "IReplicator Interface"
  method Initialize "method Initialize" ([in] IUnknown* in_pGod, [in] long in_bPrimary, [in] BSTR in_bstrPrimaryIP, [in] BSTR in_bstrSoftBrokenIP)
  method Shutdown "method Shutdown" ()
  method KeepAlive "method KeepAlive" ()
interface IVexaReplicator {05353B54-71BC-4A8B-8F58-01EAB6B8AC8D} IUnknown "IVexaReplicator Interface"
  method ResyncConfigurationList "method ResyncConfigurationList" ([in] char* in_pList, [in] unsigned long in_dwSize)
)";
