// side links low privately: low is not app's to include; nor is another program's header.
#include "low/low.h"
#include "side/side.h"
#include "tool/helper.h"
