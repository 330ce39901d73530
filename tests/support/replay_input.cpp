// Reads one past input as the fuzz targets read theirs, in a process of its
// own so that a crash or a hang ends this input alone:
//   replay_input CORPUS FILE
// prints "document" or "error: REASON" and exits 0; exits 2 when it cannot
// read the file or no reader owns the corpus.
#include "fuzz/reader_input.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    startReaderApplication(&argc, &argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: replay_input CORPUS FILE\n", stderr);
        return 2;
    }
    const ReaderFunction reader = readerForCorpus(arguments.at(1));
    if (!reader) {
        std::fprintf(stderr, "no reader for the corpus \"%s\"\n", qPrintable(arguments.at(1)));
        return 2;
    }
    QFile file(arguments.at(2));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return 2;
    }
    const ReadResult result = readInput(reader, file.readAll());
    if (result.document)
        std::puts("document");
    else
        std::printf("error: %s\n", result.error.toUtf8().constData());
    return 0;
}
