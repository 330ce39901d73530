// low comes with high, which links it publicly.
#include "../high/high.h"
#include "low/low.h"
#include "tool/helper.h"
