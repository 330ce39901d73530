// The shared body of the reader fuzz targets: arbitrary bytes go to the
// reader of a corpus folder, as reader_input.h reads any input.
#pragma once

#include "fuzz/reader_input.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Supplies the two entry points libFuzzer calls, so a binary can use it only once. The argument
// has to be a string literal, since it goes both into QStringLiteral and to a %s. Initialization
// starts the GUI application before anything is read, then exits with status 2 if no reader owns
// the folder; without that check a mistyped folder would surface as a call through a null pointer
// on the first input. The reader is looked up once, at the first input, and kept. Each input is
// copied into its own QByteArray, and an error result is dropped, because rejecting bad bytes is a
// normal outcome.
#define VELLICUE_FUZZ_READER(corpusFolder)                                                                             \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                                                       \
    {                                                                                                                  \
        startReaderApplication(argc, argv);                                                                            \
        if (!readerForCorpus(QStringLiteral(corpusFolder))) {                                                          \
            std::fprintf(stderr, "no reader for the corpus %s\n", corpusFolder);                                       \
            std::exit(2);                                                                                              \
        }                                                                                                              \
        return 0;                                                                                                      \
    }                                                                                                                  \
                                                                                                                       \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                                            \
    {                                                                                                                  \
        static const ReaderFunction reader = readerForCorpus(QStringLiteral(corpusFolder));                            \
        (void)readInput(reader, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));                    \
        return 0;                                                                                                      \
    }
