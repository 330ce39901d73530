#include "app/launch_arguments.h"

#include "platform/file_uri.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace {

bool isUri(const QString &argument)
{
    return argument.contains(QLatin1String("://")) || argument.startsWith(QLatin1String("file:"));
}

// The absolute path's URI. Latin-1 maps each byte to one character and
// back, so cleaning the path keeps every byte of a name that is not UTF-8.
QString pathUri(const QByteArray &path, const QByteArray &workingDirectory)
{
    const QString absolute = QString::fromLatin1(path.startsWith('/') ? path : workingDirectory + '/' + path);
    return fileUriOfPath(QDir::cleanPath(absolute).toLatin1());
}

// A URI stays as given; anything else is a path, absolute or from the
// working directory (a name with a colon in it is still a file name).
QString uriFor(const QString &argument, const QByteArray &workingDirectory)
{
    if (isUri(argument))
        return QUrl(argument).toString(QUrl::FullyEncoded);
    return pathUri(QFile::encodeName(argument), workingDirectory);
}

// What the parser reads of each argument. One that is not UTF-8 would lose
// bytes as a QString; it can only be a file's name, so it goes in as that
// file's URI.
QStringList parserArguments(const QByteArrayList &arguments, const QByteArray &workingDirectory)
{
    QStringList strings;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray &argument = arguments.at(i);
        const QString decoded = QFile::decodeName(argument);
        strings.append(i == 0 || QFile::encodeName(decoded) == argument ? decoded
                                                                        : pathUri(argument, workingDirectory));
    }
    return strings;
}

} // namespace

QByteArrayList argumentBytes(int argc, char **argv)
{
    QByteArrayList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return arguments;
}

QByteArray workingDirectoryBytes()
{
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? QByteArray() : QByteArray::fromStdString(current.native());
}

LaunchArguments parseLaunchArguments(const QByteArrayList &argumentList, const QByteArray &workingDirectory)
{
    const QStringList arguments = parserArguments(argumentList, workingDirectory);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Teleprompter and camera recorder. Launched again, it brings the running copy's windows back."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption quit(QStringLiteral("quit"), QStringLiteral("Ask the running copy to quit."));
    parser.addOption(quit);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A script to take into the document, as if dropped on it."),
                                 QStringLiteral("[file]"));

    LaunchArguments result;
    if (!parser.parse(arguments)) {
        result.mode = LaunchArguments::Mode::Invalid;
        result.text = parser.errorText() + QLatin1Char('\n') + parser.helpText();
        return result;
    }
    if (parser.isSet(help)) {
        result.mode = LaunchArguments::Mode::Print;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.mode = LaunchArguments::Mode::Print;
        result.text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
                      + QLatin1Char('\n');
        return result;
    }

    const QStringList files = parser.positionalArguments();
    if (parser.isSet(quit)) {
        if (!files.isEmpty()) {
            result.mode = LaunchArguments::Mode::Invalid;
            result.text = QStringLiteral("--quit takes no file\n") + parser.helpText();
            return result;
        }
        result.mode = LaunchArguments::Mode::Quit;
        result.request = LaunchRequest::named(LaunchAction::Quit);
        return result;
    }
    if (files.isEmpty())
        return result; // Run, Activate
    // The document holds one script: the first file is the one it takes.
    QStringList uris;
    for (const QString &file : files)
        uris.append(uriFor(file, workingDirectory));
    result.request = LaunchRequest::open(uris);
    return result;
}
