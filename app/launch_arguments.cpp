/*
 * Turns a command line into a decision for the caller: run, quit the running copy, print a text,
 * or fail with one. Nothing is printed and the process is not ended here. The checks go in a fixed
 * order, parse errors, help, version, quit, then files, and the first that matches decides the
 * result.
 */
#include "app/launch_arguments.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace {

// A URI stays as given; anything else is a path, absolute or from the
// working directory (a name with a colon in it is still a file name).
QString uriFor(const QString &argument, const QString &workingDirectory)
{
    // A bare colon is not enough to count as a URI: "take:2.txt" goes on to be treated as a path.
    if (argument.contains(QLatin1String("://")) || argument.startsWith(QLatin1String("file:")))
        return QUrl(argument).toString(QUrl::FullyEncoded);
    const QString path = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

} // namespace

LaunchArguments parseLaunchArguments(const QStringList &arguments, const QString &workingDirectory)
{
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
    // parse() only reports; process() would print and exit by itself, taking the choice of stream
    // and exit code from the caller.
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
        // Quitting and opening a file contradict each other, so the pair is refused instead of
        // dropping one of them silently.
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
