/*
 * Copies up to 256 characters of the bound description into the buffer and terminates it.
 */
#include "persistence/ado/ado_error.h"

const WCHAR* TAdoError::GetDescription() {
    size_t n = 0;
    if (bound)
        for (; n < 256 && n < bound->description.size(); ++n) description[n] = bound->description[n];
    description[n] = u'\0';
    return description;
}
