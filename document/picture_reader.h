// A file read as a picture: any format QImageReader knows, or the first
// page of a PDF.
#pragma once

#include <QImage>
#include <QString>

// A null image when the file is not a picture.
QImage readPicture(const QString &path);
