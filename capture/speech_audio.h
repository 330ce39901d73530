// Sound for the speech recogniser: any raw audio made 16 kHz mono signed
// 16-bit and handed over sample by sample, from a live pipeline or a file.
#pragma once

#include <QString>
#include <gst/gst.h>

#include <functional>

using SpeechSampleSink = std::function<void(const qint16 *samples, qsizetype count)>;

// Adds audioconvert ! audioresample ! 16 kHz mono S16LE ! appsink to the
// pipeline and returns the chain's first element, for the caller to link raw
// audio to; the sink is called on the streaming thread. Nothing and a
// reason when an element is missing.
GstElement *addSpeechAudioChain(GstElement *pipeline, SpeechSampleSink sink, QString *error);

// Plays a sound file through filesrc ! decodebin ! that chain as fast as it
// decodes, handing the samples to the sink. False with a reason when the file
// cannot be read or holds no sound.
bool decodeSpeechAudio(const QString &path, const std::function<void(const qint16 *, qsizetype)> &sink, QString *error);
