#include "persistence/config_converter_steps.h"

// Until a step's conversion exists it must not let the chain stamp the store current.

bool TConfigConverter20096::Convert(TConfigStore*, TConfigDatabase*) { return false; }

bool TConfigConverter2009F::Convert(TConfigStore*, TConfigDatabase*) { return false; }

bool TConfigConverter200D6::Convert(TConfigStore*, TConfigDatabase*) { return false; }

bool TConfigConverter2014F::Convert(TConfigStore*, TConfigDatabase*) { return false; }
