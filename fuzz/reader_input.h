// How an input reaches a document reader, shared by the fuzz targets and by
// the suite that replays their corpora and the test fixtures: which reader
// a corpus folder's inputs are for, the application the readers run in, and
// the read itself.
#pragma once

#include "document/docx_reader.h"
#include "document/html_reader.h"
#include "document/plain_text_reader.h"
#include "document/read_result.h"
#include "document/rtf_reader.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLatin1StringView>
#include <QStringView>

#include <cstdlib>

using ReaderFunction = ReadResult (*)(const QByteArray &bytes);

struct CorpusReader {
    QLatin1StringView folder; // fuzz/corpus/FOLDER, tests/fixtures/FOLDER
    ReaderFunction read;
};

inline constexpr CorpusReader kCorpusReaders[] = {
    {QLatin1StringView("docx"), &readOfficeOpenXml},
    {QLatin1StringView("html"), &readHtml},
    {QLatin1StringView("plain_text"), &readPlainText},
    {QLatin1StringView("rtf"), &readRtf},
};

// The reader of a corpus folder's inputs, or null for a folder no reader owns.
inline ReaderFunction readerForCorpus(QStringView folder)
{
    for (const CorpusReader &corpus : kCorpusReaders) {
        if (folder == corpus.folder)
            return corpus.read;
    }
    return nullptr;
}

// Fonts and picture plug-ins need a GUI application; the offscreen
// platform unless the caller chose another.
inline void startReaderApplication(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
}

// The reader must end with a document or an error, never crash, hang or
// leak; the document's text is taken, as the views take it.
inline ReadResult readInput(ReaderFunction reader, const QByteArray &bytes)
{
    ReadResult result = reader(bytes);
    if (result)
        (void)result.document->toPlainText();
    return result;
}
