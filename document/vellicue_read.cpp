// vellicue-read FILE [--html]
//
// Reads a file with the same import code as the document window and prints
// its plain characters (or its HTML, pictures inside it as data: URLs). Exit 0 on success; on a reader error
// the error goes to stderr and the exit code is 1; 2 for wrong usage.
#include "document/document_import.h"
#include "document/inline_pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool html = arguments.removeAll(QStringLiteral("--html")) > 0;
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: vellicue-read FILE [--html]\n");
        return 2;
    }
    const QString path = arguments.constFirst();
    const std::optional<DocumentType> type = documentTypeForExtension(QFileInfo(path).suffix());
    if (!type) {
        std::fprintf(stderr, "vellicue-read: %s: not a document type the program reads\n", qPrintable(path));
        return 1;
    }
    const ReadResult result = readDocumentFile(QFile::encodeName(path), *type);
    if (!result) {
        std::fprintf(stderr, "vellicue-read: %s: %s\n", qPrintable(path), qPrintable(result.error));
        return 1;
    }
    const QByteArray out = (html ? htmlWithInlinePictures(*result.document) : result.document->toPlainText()).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    if (!html && !out.endsWith('\n'))
        std::fputc('\n', stdout);
    return 0;
}
