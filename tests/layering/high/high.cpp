// Its own header and a header of what it links, also through one of no target.
#include "high/high.h"
#include "low/shared.h"
