/*
 * Hands the RTF reader to the shared fuzz target macro.
 */
#include "document/rtf_reader.h"
#include "fuzz/fuzz_reader.h"

VELLICUE_FUZZ_READER(readRtf)
