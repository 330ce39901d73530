/*
 * Hands the plain text reader to the shared fuzz target macro.
 */
#include "document/plain_text_reader.h"
#include "fuzz/fuzz_reader.h"

VELLICUE_FUZZ_READER(readPlainText)
