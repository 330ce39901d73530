// What recording keeps between RECORD, STOP and the finish reports.
#pragma once

#include "capture/movie_file_output.h"

#include <QStringList>
#include <memory>

class CaptureUpkeep;

struct RecordingState {
    // Devices let go while no window shows, recordings that end on their
    // own, lost devices coming back.
    CaptureUpkeep *upkeep = nullptr;
    std::unique_ptr<RecordingDelegate> recordingReports;
    QStringList unfinishedRecordings; // started, not yet reported finished
    QStringList openWhenFinished;     // stopped with "open immediately" and no question
};
