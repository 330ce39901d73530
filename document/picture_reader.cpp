#include "document/picture_reader.h"

#include "document/read_stop.h"

#include <QImageReader>
#include <QVariant>

#include <poppler-qt6.h>

#include <algorithm>

namespace {

// A picture dropped into a script never needs more; a header that claims
// more is a mistake or a decompression bomb.
constexpr qint64 kMaxPixels = 100'000'000;
// The largest picture allowed at four bytes a pixel, with room for a
// decoder's scratch; QImageReader's own default (256 MB) would refuse it.
constexpr int kAllocationLimitMegabytes = 512;

constexpr double kPdfDpi = 144.0;
constexpr double kPdfMaxSide = 2000.0;
constexpr double kPointsPerInch = 72.0;
// Writers may put a little junk ahead of the header; readers allow 1 KB.
constexpr qint64 kPdfHeaderWindow = 1024;

QImage readImage(QIODevice &file)
{
    // Bound to the open file rather than its name: given a name, QImageReader
    // also tries the name with each image suffix appended.
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMegabytes);
    if (!reader.canRead())
        return {};
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > kMaxPixels)
        return {};
    return reader.read();
}

bool renderStopped(const QVariant &stop)
{
    return reinterpret_cast<const ReadStop *>(stop.value<quintptr>())->stopped();
}

// Poppler prints what it finds wrong in a file ("Couldn't read xref
// table") on stderr. A PDF that is not taken gets its one line in the log
// from the view instead.
void quietPoppler()
{
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
        return true;
    }();
    Q_UNUSED(quiet);
}

// Poppler reads through the file, so a page whose objects are scattered
// over a huge file gives up with it.
QImage renderFirstPdfPage(StoppableFile &file)
{
    quietPoppler();
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(&file);
    if (!document || document->isLocked() || document->numPages() < 1)
        return {};
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    const double longer = std::max(points.width(), points.height());
    if (!(longer > 0))
        return {};
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const double dpi = std::min(kPdfDpi, kPdfMaxSide * kPointsPerInch / longer);
    const ReadStop *stop = &file.stop();
    return page->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr, renderStopped,
                               QVariant::fromValue(reinterpret_cast<quintptr>(stop)));
}

} // namespace

QImage readPicture(StoppableFile &file)
{
    // A decoder that was stopped may hand back what it had so far.
    QImage image = readImage(file);
    if (file.stop().stopped())
        return {};
    if (!image.isNull())
        return image;

    if (!file.seek(0) || !file.peek(kPdfHeaderWindow).contains("%PDF-"))
        return {};
    image = renderFirstPdfPage(file);
    return file.stop().stopped() ? QImage() : image;
}
