// A header of low that reaches up into high.
#pragma once
#include <high/high.h>
