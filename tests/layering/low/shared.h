// No source file beside it: it is read as part of each file that includes it.
#pragma once
#include "high/high.h"
