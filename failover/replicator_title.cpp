#include "failover/replicator_title.h"

#include "core/util/resource_libraries.h"

TStringEx LoadReplicatorTitle() {
    (void)SelectResourceDlls();  // answers whether a trademark library exists, which the title does not need
    TStringEx title;
    if (LoadResourceDlls(kLanguageDll, false))
        (void)title.LoadString(kReplicatorTitleId, GetLanguageModule());
    FreeResourceDlls();
    if (title.GetLength() == 0) title = kDefaultReplicatorTitle;
    return title;
}
