#include "document/picture_reader.h"

QImage readPicture(const QString &)
{
    return {};
}
