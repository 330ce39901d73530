/*
 * Defines the fuzz target for the reader registered under the html corpus folder.
 */
#include "fuzz/fuzz_reader.h"

VELLICUE_FUZZ_READER("html")
