// Feeds arbitrary bytes to the reader: it must return a document or an
// error, never crash, hang or leak.
#include "document/docx_reader.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReadResult result = readOfficeOpenXml(bytes);
    if (result)
        (void)result.document->toPlainText();
    return 0;
}
