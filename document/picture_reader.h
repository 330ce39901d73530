// A file read as a picture: any format QImageReader knows, or the first
// page of a PDF.
#pragma once

#include <QImage>

class StoppableFile;

// A null image when the open file is not a picture, or its stop came first.
// Safe on any thread, each call with a file of its own.
QImage readPicture(StoppableFile &file);
