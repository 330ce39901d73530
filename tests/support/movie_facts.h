// What GStreamer's discoverer makes of a movie file, for the capture tests.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

struct MovieFacts {
    bool discovered = false;
    QString container; // caps name of the container
    QStringList video; // caps names of the video streams
    QStringList audio; // caps names of the audio streams, with the MPEG version
    QSize videoSize;
    double seconds = 0;
};

MovieFacts discover(const QString &path);
