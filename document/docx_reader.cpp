// The package's main part is parsed on a thread of its own while the
// calling thread, which owns the QTextDocument, writes what the parser
// decided through one cursor. Parsing and writing cost about the same, so a
// large document reads in little more than the time of either.
#include "document/docx_reader.h"

#include "document/docx/body_parser.h"
#include "document/docx/document_writer.h"
#include "document/docx/main_part.h"
#include "document/docx/numbering.h"
#include "document/docx/package.h"
#include "document/docx/pictures.h"
#include "document/docx/read_errors.h"
#include "document/docx/step_queue.h"
#include "document/docx/styles.h"
#include "document/docx/theme_fonts.h"

#include <QObject>
#include <QScopeGuard>
#include <QTextDocument>

#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace docx;

ReadResult read(const QByteArray &bytes)
{
    Package package(bytes);
    QString error = package.open();
    if (!error.isEmpty())
        return ReadResult::failure(error);

    MainPart mainPart;
    error = findMainPart(package, &mainPart);
    if (!error.isEmpty())
        return ReadResult::failure(error);

    // Inflated as it is parsed.
    std::unique_ptr<Package::Stream> main;
    if (package.openStream(mainPart.name, &main, &error) != Package::Status::Ok)
        return ReadResult::failure(error.isEmpty() ? damagedPart(mainPart.name) : error);

    QByteArray data;
    ThemeFonts themeFonts;
    if (!package.readOptional(mainPart.related(u"/theme", QStringLiteral("theme/theme1.xml")), &data, &error))
        return ReadResult::failure(error);
    themeFonts.parse(data);

    Styles styles;
    if (!package.readOptional(mainPart.related(u"/styles", QStringLiteral("styles.xml")), &data, &error))
        return ReadResult::failure(error);
    styles.parse(data, &themeFonts);

    Numbering numbering;
    if (!package.readOptional(mainPart.related(u"/numbering", QStringLiteral("numbering.xml")), &data, &error))
        return ReadResult::failure(error);
    numbering.parse(data, &themeFonts);
    data.clear();

    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    StepQueue queue;
    QString parseError;
    std::thread parsing([&] {
        try {
            PictureParts pictures(package, mainPart.relationships);
            const BodyContext context{mainPart.relationships, pictures, styles, numbering, themeFonts};
            parseError =
                parseBody([&](QByteArray *slice, QString *sliceError) { return main->next(slice, sliceError); },
                          mainPart.name, context, queue);
        } catch (const std::bad_alloc &) {
            parseError = outOfMemory();
        } catch (...) {
            parseError = damagedPart(mainPart.name);
        }
        queue.finish();
    });
    // However this scope is left, the parser stops before what it reads
    // goes away.
    const auto stopParsing = qScopeGuard([&] {
        queue.cancel();
        if (parsing.joinable())
            parsing.join();
    });

    DocumentWriter writer(document.get());
    std::vector<Step> batch;
    while (queue.pop(batch)) {
        for (const Step &step : batch)
            writer.write(step);
    }
    writer.finish();
    parsing.join();
    if (!parseError.isEmpty())
        return ReadResult::failure(parseError);
    return ReadResult::success(std::move(document));
}

} // namespace

ReadResult readOfficeOpenXml(const QByteArray &bytes)
{
    try {
        return read(bytes);
    } catch (const std::bad_alloc &) {
        return ReadResult::failure(outOfMemory());
    } catch (const std::system_error &) {
        // No thread to parse on.
        return ReadResult::failure(QObject::tr("the system could not start reading the document"));
    }
}
