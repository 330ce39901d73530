// A bigram language model made from the script, so that the recogniser
// expects the script's words in the script's order, and the dictionary of
// just those words. PocketSphinx reads both from files.
#pragma once

#include <QString>
#include <QStringList>

class Pronunciations;

struct ScriptLanguageModel {
    QString arpa;        // the model as ARPA text
    QString dictionary;  // the pronunciations of its words
    QStringList words;   // its words, each once, in the order the script first has them
    QStringList skipped; // the script's words the dictionary lacks, each once

    bool isEmpty() const { return words.isEmpty(); }
};

// From the script's lower-case words in reading order. Words the dictionary
// lacks are left out, and no bigram spans the gap they leave.
ScriptLanguageModel buildScriptLanguageModel(const QStringList &tokens, const Pronunciations &pronunciations);
