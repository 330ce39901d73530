/*
 * Fails a read once the stop says so, before touching the file.
 */
#include "document/read_stop.h"

qint64 StoppableFile::readData(char *data, qint64 maxSize)
{
    if (m_stop.stopped()) {
        setErrorString(tr("reading was given up"));
        return -1;
    }
    return QFile::readData(data, maxSize);
}
