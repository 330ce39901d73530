// Reaches high through the header beside it, found in its own folder.
#include "shared.h"
