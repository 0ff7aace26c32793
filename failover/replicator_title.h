// The replicator's title, which names it to the directory: string 42587 of the language resource library,
// else "Directory ORV".
//
// LoadReplicatorTitle chooses and loads the language library (its error box allowed, as the replicator's
// start-up does), reads the string, and frees the resource libraries again. A missing library, one that is
// not signed, and a missing or empty string all give "Directory ORV". Call it on the replicator's thread
// during its initialisation.
#pragma once

#include "core/string_ex.h"

inline constexpr UINT kReplicatorTitleId = 42587;
inline constexpr const WCHAR* kDefaultReplicatorTitle = u"Directory ORV";

TStringEx LoadReplicatorTitle();
