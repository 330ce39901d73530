// The command line: nothing (come forward), files (into the document, as
// URIs the running copy can take), --quit, and what is refused.
#include "app/launch_arguments.h"
#include "platform/file_uri.h"

#include <QFile>
#include <QTest>
#include <QUrl>

#include <algorithm>

// Lets the enum be stored in a QVariant, which is how QTest carries a column's values from the
// data function to QFETCH.
Q_DECLARE_METATYPE(LaunchArguments::Mode)

class TestLaunchArguments : public QObject
{
    Q_OBJECT

private slots:
    void commandLines_data()
    {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<LaunchArguments::Mode>("mode");
        // The request kind travels as a plain int, since only Mode is declared as a metatype here.
        // Both sides of the comparison are cast.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("uris");
        using Mode = LaunchArguments::Mode;
        const int activate = int(LaunchRequest::Kind::Activate), open = int(LaunchRequest::Kind::Open),
                  action = int(LaunchRequest::Kind::Action);
        QTest::newRow("nothing: come forward") << QByteArrayList{} << Mode::Run << activate << QStringList{};
        QTest::newRow("relative path") << QByteArrayList{"scripts/talk.rtf"} << Mode::Run << open
                                       << QStringList{"file:///home/speaker/work/scripts/talk.rtf"};
        // The path is joined to the working directory and then cleaned:
        // /home/speaker/work/../talk.rtf becomes /home/speaker/talk.rtf, so the running copy needs
        // no working directory to find the file.
        QTest::newRow("dot segments") << QByteArrayList{"../talk.rtf"} << Mode::Run << open
                                      << QStringList{"file:///home/speaker/talk.rtf"};
        QTest::newRow("absolute path with a space")
            << QByteArrayList{"/tmp/my talk.txt"} << Mode::Run << open << QStringList{"file:///tmp/my%20talk.txt"};
        // Read as a URI, "notes:" would be a scheme. The argument has to be taken as a relative
        // file name, with its colon left unescaped.
        QTest::newRow("colon in a file name") << QByteArrayList{"notes:draft.txt"} << Mode::Run << open
                                              << QStringList{"file:///home/speaker/work/notes:draft.txt"};
        // An argument that is already a file URI is not encoded a second time: %20 must not become
        // %2520.
        QTest::newRow("file URI kept") << QByteArrayList{"file:///tmp/my%20talk.txt"} << Mode::Run << open
                                       << QStringList{"file:///tmp/my%20talk.txt"};
        QTest::newRow("two files, both handed over")
            << QByteArrayList{"a.txt", "/tmp/b.docx"} << Mode::Run << open
            << QStringList{"file:///home/speaker/work/a.txt", "file:///tmp/b.docx"};
        // After "--" options end, so even a known option's spelling is a file name.
        QTest::newRow("file after --") << QByteArrayList{"--", "--quit"} << Mode::Run << open
                                       << QStringList{"file:///home/speaker/work/--quit"};
        QTest::newRow("--quit") << QByteArrayList{"--quit"} << Mode::Quit << action << QStringList{};
        // A refused command line hands nothing over: the file given beside --quit does not appear
        // in the URIs, and the kind is Activate rather than Action.
        QTest::newRow("--quit with a file")
            << QByteArrayList{"--quit", "a.txt"} << Mode::Invalid << activate << QStringList{};
        QTest::newRow("unknown option") << QByteArrayList{"--record"} << Mode::Invalid << activate << QStringList{};
        QTest::newRow("--help") << QByteArrayList{"--help"} << Mode::Print << activate << QStringList{};
        QTest::newRow("--version") << QByteArrayList{"--version"} << Mode::Print << activate << QStringList{};
    }

    void commandLines()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(LaunchArguments::Mode, mode);
        QFETCH(int, kind);
        QFETCH(QStringList, uris);
        // The parser expects the program's name as the first argument, as in argv, and takes the
        // working directory as a parameter, so the rows do not depend on where the suite runs.
        const LaunchArguments parsed =
            parseLaunchArguments(QByteArrayList{"vellicue-pro"} + arguments, "/home/speaker/work");
        QCOMPARE(parsed.mode, mode);
        QCOMPARE(int(parsed.request.kind), kind);
        QCOMPARE(parsed.request.uris, uris);
        if (mode == LaunchArguments::Mode::Quit)
            QCOMPARE(parsed.request.action, LaunchAction::Quit);
        // Help, refusals and errors say what the options are.
        if (mode == LaunchArguments::Mode::Invalid || arguments == QByteArrayList{"--help"})
            QVERIFY2(parsed.text.contains(QLatin1String("--quit")), qPrintable(parsed.text));
    }

    // The running copy opens the file by the bytes of its name: the URI
    // carries them over the session bus (whose strings must be UTF-8) and
    // gives them back.
    void namesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("workingDirectory");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("Latin-1 name, relative") << QByteArray("caf\xe9 \xff.txt") << QByteArray("/home/speaker")
                                                << QByteArray("/home/speaker/caf\xe9 \xff.txt");
        // The bytes ff and fe are not valid UTF-8, yet the folder they name has to be removed
        // together with the ".." after it, so the path must be cleaned as bytes.
        QTest::newRow("Latin-1 name, absolute")
            << QByteArray("/tmp/\xff\xfe/../na\xefve.rtf") << QByteArray("/home") << QByteArray("/tmp/na\xefve.rtf");
        QTest::newRow("UTF-8 name in a Latin-1 folder")
            << QByteArray("caf\xc3\xa9.txt") << QByteArray("/home/\xe9t\xe9")
            << QByteArray("/home/\xe9t\xe9/caf\xc3\xa9.txt");
        // Unescaped, '#' would start a fragment, '?' a query and '%' an escape. The expected URI
        // ends in %231%20100%25%20%3F.txt.
        QTest::newRow("URI characters in a name")
            << QByteArray("#1 100% ?.txt") << QByteArray("/w") << QByteArray("/w/#1 100% ?.txt");
        // The leading dash alone would make this an option; the row demands that an argument which
        // is not UTF-8 is opened as a file instead.
        QTest::newRow("a dash first, not UTF-8, is a name")
            << QByteArray("-\xff.txt") << QByteArray("/w") << QByteArray("/w/-\xff.txt");
    }

    void namesKeepTheirBytes()
    {
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, workingDirectory);
        QFETCH(QByteArray, path);
        const LaunchArguments parsed = parseLaunchArguments({"vellicue-pro", argument}, workingDirectory);
        QCOMPARE(parsed.mode, LaunchArguments::Mode::Run);
        QCOMPARE(parsed.request.uris.size(), 1);
        const QString uri = parsed.request.uris.constFirst();
        // Printable ASCII, so valid UTF-8 on the bus.
        QVERIFY2(std::all_of(uri.cbegin(), uri.cend(), [](QChar c) { return c > u' ' && c < u'\x7f'; }),
                 qPrintable(uri));
        // The way back has to give the very bytes of the path, not a text that merely looks the
        // same. A URI without a path gives an empty optional and fails the comparison.
        QCOMPARE(pathOfFileUrl(QUrl(uri)), std::optional<QByteArray>(path));
        // A name that is UTF-8 gets the URI that Qt makes of it.
        if (QFile::encodeName(QFile::decodeName(path)) == path)
            QCOMPARE(uri, QUrl::fromLocalFile(QFile::decodeName(path)).toString(QUrl::FullyEncoded));
    }
};

// The parsing needs no window system, so the suite runs under a QCoreApplication and without a
// display.
QTEST_GUILESS_MAIN(TestLaunchArguments)
#include "test_launch_arguments.moc"
