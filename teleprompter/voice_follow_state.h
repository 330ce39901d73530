// What "Follow my voice" keeps between its actions: the drawer's controls,
// the follower, and what it has told and compared so far.
#pragma once

#include <QString>
#include <QStringList>

class LevelMeter;
class QCheckBox;
class QComboBox;
class VoiceFollower;

struct VoiceFollowState {
    QCheckBox *voiceFollowCheck = nullptr;
    QComboBox *voiceModelPop = nullptr;
    LevelMeter *voiceLevel = nullptr;
    VoiceFollower *voiceFollower = nullptr;

    QString modelLoaded;      // the language the follower's recogniser uses
    QStringList problemsTold; // since following was last switched on
    bool watchingMicrophone = false;
    // Whether the document holds the line the follower reads, as far as last
    // compared; the comparison is made again after either changes.
    bool rollShowsLine = false;
    bool rollCompared = false;
};
