// The shared body of the reader fuzz targets: arbitrary bytes go to the
// reader, which must return a document or an error, never crash, hang or leak.
#pragma once

#include "document/read_result.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

#define VELLICUE_FUZZ_READER(readerFunction)                                                                           \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                                                       \
    {                                                                                                                  \
        setenv("QT_QPA_PLATFORM", "offscreen", 0);                                                                     \
        static QGuiApplication app(*argc, *argv);                                                                      \
        return 0;                                                                                                      \
    }                                                                                                                  \
                                                                                                                       \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                                            \
    {                                                                                                                  \
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));                                 \
        const ReadResult result = readerFunction(bytes);                                                               \
        if (result)                                                                                                    \
            (void)result.document->toPlainText();                                                                      \
        return 0;                                                                                                      \
    }
