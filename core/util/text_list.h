// TTextList: an ordered list of texts, the output of the listing calls and the input of the copy call.
#pragma once

#include <vector>

#include "core/string_ex.h"

using TTextList = std::vector<TStringEx>;
