// The module's type library in the platform's text form (resource TYPELIB 1), UTF-8.
#pragma once

extern const char kTypeLibraryText[];
