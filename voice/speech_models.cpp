/*
 * Finds the usable speech models under a list of data folders. findSpeechModels goes through the
 * folders in the order given and has modelIn judge each language folder: it returns a model when
 * both an acoustic model and a dictionary turn up, and otherwise a line saying what is missing.
 * Both kinds of result are gathered in one SpeechModelSearch, which can then be asked for a
 * language.
 */
#include "voice/speech_models.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

QString languageName(const QString &language)
{
    if (language == QLatin1String("en-us"))
        return QStringLiteral("English (US)");
    return language;
}

// Goes by the presence of the two names only; their contents are not read.
bool isAcousticModel(const QDir &folder)
{
    return folder.exists(QStringLiteral("mdef")) && folder.exists(QStringLiteral("feat.params"));
}

// The dictionary named after the language when there are several.
QString dictionaryIn(const QDir &folder, const QString &language)
{
    // Sorted by name, so that both the match and the fallback to the first entry do not depend on
    // the file system's order.
    const QStringList found = folder.entryList({QStringLiteral("*.dict")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : found) {
        if (name.contains(language))
            return folder.filePath(name);
    }
    return found.isEmpty() ? QString() : folder.filePath(found.first());
}

std::optional<SpeechModel> modelIn(const QDir &folder, QString *problem)
{
    SpeechModel model;
    model.language = folder.dirName();
    model.name = languageName(model.language);
    // The language folder may be the acoustic model itself; otherwise its first subfolder by name
    // that qualifies is taken.
    if (isAcousticModel(folder)) {
        model.acousticModel = folder.path();
    } else {
        for (const QString &sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (isAcousticModel(QDir(folder.filePath(sub)))) {
                model.acousticModel = folder.filePath(sub);
                break;
            }
        }
    }
    model.dictionary = dictionaryIn(folder, model.language);
    QStringList missing;
    if (model.acousticModel.isEmpty())
        missing << QStringLiteral("no acoustic model (a folder with mdef and feat.params)");
    if (model.dictionary.isEmpty())
        missing << QStringLiteral("no pronunciation dictionary (*.dict)");
    // Checked after both searches, so the reason names everything that is missing at once.
    if (!missing.isEmpty()) {
        *problem =
            QStringLiteral("%1 offers no speech model: %2").arg(folder.path(), missing.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    const QString generic = folder.filePath(model.language + QStringLiteral(".lm.bin"));
    if (QFileInfo(generic).isFile())
        model.genericLanguageModel = generic;
    return model;
}

} // namespace

SpeechModelSearch findSpeechModels(const QStringList &dataFolders)
{
    SpeechModelSearch search;
    QStringList languages;
    for (const QString &data : dataFolders) {
        const QDir models(QDir(data).filePath(QStringLiteral("pocketsphinx/model")));
        for (const QString &language : models.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (languages.contains(language))
                continue;
            QString problem;
            if (const std::optional<SpeechModel> model = modelIn(QDir(models.filePath(language)), &problem)) {
                search.models.append(*model);
                // Only a language that gave a model is noted: an incomplete en-us folder in one
                // place does not hide a complete one in a later data folder.
                languages.append(language);
            } else {
                search.problems.append(problem);
            }
        }
    }
    return search;
}

std::optional<SpeechModel> SpeechModelSearch::model(QStringView language) const
{
    for (const SpeechModel &candidate : models) {
        if (candidate.language == language)
            return candidate;
    }
    return std::nullopt;
}
