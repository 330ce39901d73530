// The command line: nothing (come forward), files (into the document, as
// URIs the running copy can take), --quit, and what is refused.
#include "app/launch_arguments.h"

#include <QTest>

// Lets Mode travel in a QVariant, which addColumn() and QFETCH need for the "mode" column. It has
// to stand at global scope, before the first use of the type as a column.
Q_DECLARE_METATYPE(LaunchArguments::Mode)

class TestLaunchArguments : public QObject
{
    Q_OBJECT

private slots:
    void commandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<LaunchArguments::Mode>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("uris");
        using Mode = LaunchArguments::Mode;
        // The request kind goes through the table as an int, so it needs no metatype declaration
        // of its own.
        const int activate = int(LaunchRequest::Kind::Activate), open = int(LaunchRequest::Kind::Open),
                  action = int(LaunchRequest::Kind::Action);
        QTest::newRow("nothing: come forward") << QStringList{} << Mode::Run << activate << QStringList{};
        QTest::newRow("relative path") << QStringList{"scripts/talk.rtf"} << Mode::Run << open
                                       << QStringList{"file:///home/speaker/work/scripts/talk.rtf"};
        // Relative paths are resolved against the working directory handed to the parser, and dot
        // segments are folded: /home/speaker/work/../talk.rtf becomes /home/speaker/talk.rtf.
        QTest::newRow("dot segments") << QStringList{"../talk.rtf"} << Mode::Run << open
                                      << QStringList{"file:///home/speaker/talk.rtf"};
        QTest::newRow("absolute path with a space")
            << QStringList{"/tmp/my talk.txt"} << Mode::Run << open << QStringList{"file:///tmp/my%20talk.txt"};
        // "notes:" looks like a URI scheme, yet the argument must be taken as a file name in the
        // working directory.
        QTest::newRow("colon in a file name") << QStringList{"notes:draft.txt"} << Mode::Run << open
                                              << QStringList{"file:///home/speaker/work/notes:draft.txt"};
        // An argument that is already a file URI must not be encoded again, which would turn %20
        // into %2520.
        QTest::newRow("file URI kept") << QStringList{"file:///tmp/my%20talk.txt"} << Mode::Run << open
                                       << QStringList{"file:///tmp/my%20talk.txt"};
        QTest::newRow("two files, both handed over")
            << QStringList{"a.txt", "/tmp/b.docx"} << Mode::Run << open
            << QStringList{"file:///home/speaker/work/a.txt", "file:///tmp/b.docx"};
        // After "--" nothing counts as an option, so "--quit" here names a file and the mode stays
        // Run.
        QTest::newRow("file after --") << QStringList{"--", "--quit"} << Mode::Run << open
                                       << QStringList{"file:///home/speaker/work/--quit"};
        QTest::newRow("--quit") << QStringList{"--quit"} << Mode::Quit << action << QStringList{};
        // Quitting and opening exclude each other. A refused command line leaves the request at
        // Activate with no URIs, so the file does not slip through.
        QTest::newRow("--quit with a file")
            << QStringList{"--quit", "a.txt"} << Mode::Invalid << activate << QStringList{};
        QTest::newRow("unknown option") << QStringList{"--record"} << Mode::Invalid << activate << QStringList{};
        QTest::newRow("--help") << QStringList{"--help"} << Mode::Print << activate << QStringList{};
        QTest::newRow("--version") << QStringList{"--version"} << Mode::Print << activate << QStringList{};
    }

    void commandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(LaunchArguments::Mode, mode);
        QFETCH(int, kind);
        QFETCH(QStringList, uris);
        // The first element takes the program name's place, as in argv, and is not read as a file.
        // Passing the working directory in keeps the expected URIs independent of where the test
        // runs.
        const LaunchArguments parsed =
            parseLaunchArguments(QStringList{"vellicue-pro"} + arguments, QStringLiteral("/home/speaker/work"));
        QCOMPARE(parsed.mode, mode);
        QCOMPARE(int(parsed.request.kind), kind);
        QCOMPARE(parsed.request.uris, uris);
        // The action is compared only for Quit, the one mode in the table whose request is an
        // Action.
        if (mode == LaunchArguments::Mode::Quit)
            QCOMPARE(parsed.request.action, LaunchAction::Quit);
        // Help, refusals and errors say what the options are.
        if (mode == LaunchArguments::Mode::Invalid || arguments == QStringList{"--help"})
            QVERIFY2(parsed.text.contains(QLatin1String("--quit")), qPrintable(parsed.text));
    }
};

// Parsing needs no windows, so the test runs on a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestLaunchArguments)
#include "test_launch_arguments.moc"
