// The speech models installed for PocketSphinx: pocketsphinx/model/<language>/
// in every XDG data folder, each with an acoustic model folder and a
// pronunciation dictionary.
#pragma once

#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

struct SpeechModel {
    QString language;      // the folder's name: "en-us"
    QString name;          // as the user reads it: "English (US)"
    QString acousticModel; // the folder holding mdef and feat.params
    QString dictionary;    // the *.dict file
    // The general language model installed beside them (<language>.lm.bin),
    // empty when there is none; the recogniser uses the script's own.
    QString genericLanguageModel;

    bool isValid() const { return !acousticModel.isEmpty() && !dictionary.isEmpty(); }
};

struct SpeechModelSearch {
    QList<SpeechModel> models; // by language, each once: the first data folder that has it wins
    QStringList problems;      // model folders that offer nothing, and why

    // The model for a language folder's name ("en-us"), if one was found.
    std::optional<SpeechModel> model(QStringView language) const;
};

SpeechModelSearch findSpeechModels(
    const QStringList &dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
