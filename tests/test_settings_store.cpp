// The preferences store, the colour and font encodings and the frame keys.
#include "app/archive_codec.h"
#include "app/settings_frames.h"
#include "platform/preferences.h"
#include "platform/preferences_recovery.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <sys/stat.h>

// The first half puts stores, colours, fonts and frames through their encodings, mostly by writing
// a file by hand and reading it back through Preferences. The last test takes openRunStore()
// through whatever may stand at the settings path. Files go into temporary folders, so the user's
// own settings are not touched.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private:
    // The running number gives each call a fresh file, so no row sees what another row's store
    // wrote. The file is closed on return, before the caller opens a store on it.
    QString writeFile(const QByteArray &contents)
    {
        const QString path = m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_count));
        QFile file(path);
        // A short write counts as a failure too. qFatal() ends the program because QVERIFY returns
        // without a value and cannot be used in a function that returns a string.
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Shared by all the tests and removed with the object. Tests that use a fixed file name here
    // need a name of their own.
    QTemporaryDir m_dir;
    int m_count = 0;

    // What stands where the settings file should be, made in a folder of
    // the row's own.
    enum class Place { Nothing, File, Directory, Pipe };

    // A store as the program writes it, every stored form in it.
    QByteArray soundStore()
    {
        // The name is the same at each call, so a second call opens the file left by the first and
        // sets the same values. The result must be the same bytes both times, as a later test
        // compares against it to recognise its row.
        const QString path = m_dir.filePath(QStringLiteral("sound.conf"));
        {
            // The inner block destroys the store before the file is read back.
            Preferences store(path);
            store.setInteger(SettingKey::Step, 73);
            store.setFloat(SettingKey::Smooth, 0.01f);
            store.setString(SettingKey::VideoName, QStringLiteral("Caméra \"1\", [front] = 日本"));
            // The length is given because the data starts with a NUL, where a plain C string would
            // end.
            store.setData(SettingKey::Data, QByteArray("\0\x01\xff\n", 4));
            store.synchronize();
        }
        return contentsOf(path);
    }

    // A file that cannot be opened gives the same empty result as an empty file, so the
    // comparisons made with it expect contents that are not empty.
    QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // A number that is absent cannot be told from a stored 0 through these calls, while a string
    // comes back as no value at all. numberForKey() is the call that keeps the two apart.
    void absentKeysReadAsNothing()
    {
        Preferences store(m_dir.filePath(QStringLiteral("absent.conf")));
        QCOMPARE(store.integerForKey(SettingKey::FirstTimeRunning), 0);
        QCOMPARE(store.floatForKey(SettingKey::Trans), 0.0f);
        QVERIFY(!store.stringForKey(SettingKey::VideoName));
        QVERIFY(store.dataForKey(SettingKey::FontColor).isEmpty());
    }

    void valuesSurviveAReopen()
    {
        const QString path = m_dir.filePath(QStringLiteral("roundtrip.conf"));
        {
            Preferences store(path);
            // One beyond 2 to the power 53, the point from which a double skips odd integers.
            // Passed through a double it would come back ending in 992, so the row shows that
            // integers keep all their digits.
            store.setInteger(SettingKey::VcrX, -9007199254740993LL);
            store.setFloat(SettingKey::Smooth, 0.01f);
            store.setFloat(SettingKey::Trans, 0.2f);
            store.setString(SettingKey::VideoName, QStringLiteral("Camera, \"front\" @ 1080p"));
            store.setData(SettingKey::Data, QByteArray("\0\x01\xff", 3));
            store.synchronize();
        }
        Preferences store(path);
        QCOMPARE(store.integerForKey(SettingKey::VcrX), -9007199254740993LL);
        QCOMPARE(store.floatForKey(SettingKey::Smooth), 0.01f);
        QCOMPARE(store.floatForKey(SettingKey::Trans), 0.2f);
        QCOMPARE(store.stringForKey(SettingKey::VideoName).value_or(QString()),
                 QStringLiteral("Camera, \"front\" @ 1080p"));
        QCOMPARE(store.dataForKey(SettingKey::Data), QByteArray("\0\x01\xff", 3));
        // A float stays readable as text in the file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 0.01f is really about 0.0099999998. The file must hold the short form, which still reads
        // back as the same float.
        QVERIFY(file.readAll().contains("iSmooth=0.01\n"));
    }

    // A value of the wrong kind reads as if the key were absent: 0 for numbers, nothing for text
    // and data. A comma makes "1, 2" a list, and data is recognised by its @ByteArray(...) form,
    // so plain "red" is not data and "@ByteArray(cam)" is not a name.
    void wrongKindsAndDamageReadAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<float>("trans");
        QTest::addColumn<bool>("hasColor");
        QTest::addColumn<bool>("hasName");

        QTest::newRow("letters for numbers")
            << QByteArray("[General]\niStep=abc\niTrans=x0.5\n") << 0LL << 0.0f << false << false;
        QTest::newRow("a list for a number") << QByteArray("[General]\niStep=1, 2\n") << 0LL << 0.0f << false << false;
        QTest::newRow("text for data") << QByteArray("[General]\niFontColor=red\n") << 0LL << 0.0f << false << false;
        QTest::newRow("data for a string")
            << QByteArray("[General]\niVideoName=@ByteArray(cam)\n") << 0LL << 0.0f << false << false;
        QTest::newRow("infinite float") << QByteArray("[General]\niTrans=inf\niStep=nan\n") << 0LL << 0.0f << false
                                        << false;
        // The broken lines come first and the data value at the end is not closed. The two sound
        // lines between them must still give 73 and 0.35.
        QTest::newRow("binary garbage keeps good lines")
            << QByteArray("\x01\x02\xff[[[\n=broken\n[General]\niStep=73\niTrans=0.35\niFontColor=@ByteArray(\n")
            << 73LL << 0.35f << false << false;
        // An integer read drops the fraction, 20.7 giving 20, and a whole number serves as a
        // float.
        QTest::newRow("fraction read as integer")
            << QByteArray("[General]\niStep=20.7\niTrans=1\n") << 20LL << 1.0f << false << false;
    }

    void wrongKindsAndDamageReadAsAbsent()
    {
        QFETCH(QByteArray, contents);
        QFETCH(qint64, step);
        QFETCH(float, trans);
        QFETCH(bool, hasColor);
        QFETCH(bool, hasName);

        Preferences store(writeFile(contents));
        QCOMPARE(store.integerForKey(SettingKey::Step), step);
        QCOMPARE(store.floatForKey(SettingKey::Trans), trans);
        QCOMPARE(!store.dataForKey(SettingKey::FontColor).isEmpty(), hasColor);
        QCOMPARE(bool(store.stringForKey(SettingKey::VideoName)), hasName);
    }

    // numberForKey() tells "no number" from 0 and passes infinities on, where floatForKey() turns
    // one into 0. A caller can then reject a value by its range instead of mistaking it for a
    // stored 0.
    void numbersAreReadAsTheyStand_data()
    {
        QTest::addColumn<QByteArray>("line"); // empty: the key is absent
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("number");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("absent") << QByteArray() << false << 0.0;
        QTest::newRow("zero") << QByteArray("iStep=0") << true << 0.0;
        QTest::newRow("negative") << QByteArray("iStep=-5") << true << -5.0;
        QTest::newRow("exponent") << QByteArray("iStep=1e9") << true << 1e9;
        QTest::newRow("fraction") << QByteArray("iStep=0.01") << true << 0.01;
        QTest::newRow("letters") << QByteArray("iStep=abc") << false << 0.0;
        QTest::newRow("trailing letters") << QByteArray("iStep=5x") << false << 0.0;
        QTest::newRow("nan") << QByteArray("iStep=nan") << false << 0.0;
        QTest::newRow("inf") << QByteArray("iStep=inf") << true << inf;
        QTest::newRow("-inf") << QByteArray("iStep=-inf") << true << -inf;
        // A double ends near 1.8e308, so 1e400 becomes infinity but still counts as a number.
        // "nan" does not.
        QTest::newRow("beyond a double") << QByteArray("iStep=1e400") << true << inf;
        QTest::newRow("below a double") << QByteArray("iStep=-1e400") << true << -inf;
        QTest::newRow("data") << QByteArray("iStep=@ByteArray(5)") << false << 0.0;
    }

    void numbersAreReadAsTheyStand()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, isNumber);
        QFETCH(double, number);
        // An empty line leaves just the section header, which is how the "absent" row gets a file
        // without the key.
        Preferences store(writeFile("[General]\n" + line + "\n"));
        const std::optional<double> read = store.numberForKey(SettingKey::Step);
        QCOMPARE(bool(read), isNumber);
        // Looked at only when a value is expected, since reading an empty optional is undefined.
        if (isNumber)
            QCOMPARE(*read, number);
    }

    // Damage found on opening must not stop later writes. The second store reads the file afresh,
    // so 42 has to have reached the disk in place of the unusable "abc".
    void damagedFileIsStillWritten()
    {
        const QString path = writeFile(QByteArray("\x01\x02\xff[[[zz\n=garbage\niStep=abc\n"));
        {
            Preferences store(path);
            store.setInteger(SettingKey::Step, 42);
            store.synchronize();
        }
        Preferences store(path);
        QCOMPARE(store.integerForKey(SettingKey::Step), 42);
    }

    // The rows cover different colour models, because an encoding that turned everything into RGB
    // would return a colour that looks alike but does not compare equal. The fully clear row
    // checks that white survives an alpha of 0.
    void colorsRoundTripExactly_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("red") << QColor(Qt::red);
        QTest::newRow("translucent rgb") << QColor::fromRgbF(0.1f, 0.25f, 0.7f, 0.2f);
        QTest::newRow("fully clear") << QColor::fromRgbF(1, 1, 1, 0);
        QTest::newRow("hsv") << QColor::fromHsvF(0.6f, 0.4f, 0.9f, 0.5f);
        QTest::newRow("cmyk") << QColor::fromCmykF(0.1f, 0.2f, 0.3f, 0.4f, 0.75f);
        // Components outside 0 to 1 make QColor switch to its extended model, which holds floating
        // point values. Clamping 1.25 or -0.1 on the way would fail here.
        QTest::newRow("extended rgb") << QColor::fromRgbF(1.25f, -0.1f, 0.5f, 1.0f);
    }

    void colorsRoundTripExactly()
    {
        QFETCH(QColor, color);
        const std::optional<QColor> back = decodeColor(encodeColor(color));
        QVERIFY(back);
        QCOMPARE(*back, color); // same colour model too: QColor compares it
    }

    void fontsRoundTripExactly()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleName(QStringLiteral("Bold Oblique"));
        font.setWeight(QFont::Bold);
        font.setItalic(true);
        // A size with a fraction, so an encoding that rounds to whole points is caught.
        font.setPointSizeF(20.5);
        const std::optional<QFont> back = decodeFont(encodeFont(font));
        QVERIFY(back);
        QCOMPARE(back->family(), font.family());
        QCOMPARE(back->styleName(), font.styleName());
        QCOMPARE(back->weight(), font.weight());
        QCOMPARE(back->italic(), font.italic());
        QCOMPARE(back->pointSizeF(), 20.5);
        // Comparing the encodings also covers encoded properties that the checks above do not name
        // one by one.
        QCOMPARE(encodeFont(*back), encodeFont(font));
    }

    // Both decoders must refuse the data outright instead of returning a partly filled value. The
    // length has to fit exactly: 8 bytes of a colour are too few, and one byte after a complete
    // colour is too many.
    void badArchivesDecodeAsNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("V");
        QTest::newRow("font for a colour") << encodeFont(QFont(QStringLiteral("DejaVu Sans")));
        QTest::newRow("truncated") << encodeColor(QColor(Qt::red)).left(8);
        QTest::newRow("trailing bytes") << encodeColor(QColor(Qt::red)) + QByteArray("x");
        QByteArray newer = encodeColor(QColor(Qt::red));
        // Index 4 is the byte after a four byte tag such as the font's "VFNT". The row changes it
        // to 2 and leaves the rest intact, so the refusal can come from this byte alone.
        newer[4] = 2;
        QTest::newRow("newer format") << newer;
    }

    void badArchivesDecodeAsNothing()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!decodeColor(data));
        // The font row is a good archive for this decoder, so it is cut down to its bare tag,
        // which must fail for want of a body. The other rows go in unchanged.
        QVERIFY(!decodeFont(data.startsWith("VFNT") ? QByteArray("VFNT") : data));
    }

    // A frame is read whole or not at all: any number of it outside its
    // key's range, or a size beyond the desktop, gives the first-run frame.
    void framesOutOfRangeReadAsTheFirstRun_data()
    {
        QTest::addColumn<QByteArray>("lines"); // the document window's frame keys
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<QRectF>("frame");

        const QSize desktop(3200, 1080);
        // The frame that a refused row falls back to. It is the same whatever was wrong, and no
        // number from the stored frame is mixed into it.
        const QRectF first(530, 205, 800, 306);
        QTest::newRow("sane") << QByteArray("iDoc-x=10\niDoc-y=20\niDoc-w=700\niDoc-h=250") << desktop
                              << QRectF(10, 20, 700, 250);
        // The size limit includes the desktop's own size, 3200 by 1080. The position is not held
        // to the desktop, so -9000 and 9000 pass.
        QTest::newRow("as large as the desktop, far off it")
            << QByteArray("iDoc-x=-9000\niDoc-y=9000\niDoc-w=3200\niDoc-h=1080") << desktop
            << QRectF(-9000, 9000, 3200, 1080);
        QTest::newRow("the smallest") << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=360\niDoc-h=150") << desktop
                                      << QRectF(0, 0, 360, 150);
        // Each number is cut toward zero on its own: 10.9 gives 10 and -20.9 gives -20, not -21.
        QTest::newRow("fractions truncated") << QByteArray("iDoc-x=10.9\niDoc-y=-20.9\niDoc-w=700.5\niDoc-h=250.5")
                                             << desktop << QRectF(10, -20, 700, 250);
        // An empty QSize has no usable width or height, so it lifts the upper limit and 99999
        // passes. The smallest size is a separate check.
        QTest::newRow("no desktop: no bound")
            << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=99999\niDoc-h=250") << QSize() << QRectF(0, 0, 99999, 250);
        QTest::newRow("a point wider than the desktop")
            << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=3201\niDoc-h=250") << desktop << first;
        QTest::newRow("a point taller than the desktop")
            << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=700\niDoc-h=1081") << desktop << first;
        // The smallest size is 360 by 150 and both are allowed; 359 or 149 alone is enough to lose
        // the whole frame.
        QTest::newRow("a point narrower than the smallest")
            << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=359\niDoc-h=250") << desktop << first;
        QTest::newRow("a point lower than the smallest")
            << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=700\niDoc-h=149") << desktop << first;
        // This width and the height in the next row sit at the ends of the 32-bit and 64-bit
        // integer ranges, and must be refused as too large instead of wrapping round when
        // converted.
        QTest::newRow("width 2147483647")
            << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=2147483647\niDoc-h=250") << desktop << first;
        QTest::newRow("largest 64-bit height")
            << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=700\niDoc-h=9223372036854775807") << desktop << first;
        QTest::newRow("zero") << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=0\niDoc-h=0") << desktop << first;
        QTest::newRow("negative") << QByteArray("iDoc-x=0\niDoc-y=0\niDoc-w=-800\niDoc-h=-306") << desktop << first;
        // x is good but the other three keys are missing, so x is dropped with them.
        QTest::newRow("truncated after x") << QByteArray("iDoc-x=10") << desktop << first;
        QTest::newRow("letters") << QByteArray("iDoc-x=10\niDoc-y=20\niDoc-w=wide\niDoc-h=250") << desktop << first;
        QTest::newRow("x beyond any desktop")
            << QByteArray("iDoc-x=16777216\niDoc-y=20\niDoc-w=700\niDoc-h=250") << desktop << first;
        QTest::newRow("y beyond any desktop")
            << QByteArray("iDoc-x=10\niDoc-y=-16777216\niDoc-w=700\niDoc-h=250") << desktop << first;
        // The last position accepted. One further out, 16777216, is refused in either direction by
        // the two rows above.
        QTest::newRow("x at the farthest point") << QByteArray("iDoc-x=-16777215\niDoc-y=20\niDoc-w=700\niDoc-h=250")
                                                 << desktop << QRectF(-16777215, 20, 700, 250);
    }

    void framesOutOfRangeReadAsTheFirstRun()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QSize, desktop);
        QFETCH(QRectF, frame);
        // The store is const: reading a bad frame falls back without correcting what is stored.
        const Preferences store(writeFile("[General]\n" + lines + "\n"));
        QCOMPARE(readFrame(store, kDocFrameKeys, desktop), frame);
    }

    // Writing cuts the same way as reading. Rounding would give 427 for 426.9, and rounding down
    // would give -21 for -20.5. The last check reads without a desktop, so just the lower limits
    // apply.
    void framesAreTruncatedTowardZero()
    {
        Preferences store(m_dir.filePath(QStringLiteral("frames.conf")));
        writeFrame(store, kVcrFrameKeys, QRectF(99.5, -20.5, 426.9, 364.2));
        QCOMPARE(store.integerForKey(SettingKey::VcrX), 99);
        QCOMPARE(store.integerForKey(SettingKey::VcrY), -20);
        QCOMPARE(store.integerForKey(SettingKey::VcrW), 426);
        QCOMPARE(store.integerForKey(SettingKey::VcrH), 364);
        QCOMPARE(readFrame(store, kVcrFrameKeys, QSize()), QRectF(99, -20, 426, 364));
    }

    // What a run gets for the settings file it finds: the store, what the
    // log says, and where the damaged file went. The store of each row is
    // then written through and flushed, as at a quit.
    void runStoreSurvivesWhatStandsInPlace_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("takenAside");  // names beside the file taken before the start
        QTest::addColumn<QString>("problem"); // words the log line has; empty: no line
        QTest::addColumn<QString>("aside");   // the damaged file's new name's ending; empty: none
        QTest::addColumn<qint64>("step");     // iStep as the run reads it
        QTest::addColumn<bool>("saved");      // whether the flush reaches the file

        const int file = int(Place::File);
        const QByteArray sound = soundStore();
        QByteArray garbage(4096, Qt::Uninitialized);
        // A fixed seed gives the same 4096 bytes in each run, so a failure can be repeated.
        QRandomGenerator random(24);
        for (char &byte : garbage)
            byte = char(random.bounded(256));
        // Starts with a good line on purpose. The row expects 0 and not 73, which shows that the
        // size was enough to turn the file away before any line was used.
        const QByteArray huge = "[General]\niStep=73\n" + QByteArray(2 * 1024 * 1024, 'x') + "\n";
        const QString replaced = QStringLiteral("was unreadable and has been replaced");
        const QString memory = QStringLiteral("kept in memory and not saved");

        QTest::newRow("no file yet") << int(Place::Nothing) << QByteArray() << 0 << QString() << QString() << 0LL
                                     << true;
        QTest::newRow("a sound store") << file << sound << 0 << QString() << QString() << 73LL << true;
        // Ends in the middle of a line without a newline. That is not damage in itself, so the
        // file stays in place and nothing is logged.
        QTest::newRow("a truncated store")
            << file << QByteArray("[General]\niStep=73\niVCR-x=1") << 0 << QString() << QString() << 73LL << true;
        QTest::newRow("binary garbage") << file << garbage << 0 << replaced << ".unreadable" << 0LL << true;
        QTest::newRow("a format error: the good lines carried over")
            << file << QByteArray("\x01\x02[[[\n=broken\n[General]\niStep=73\n") << 0 << replaced << ".unreadable"
            << 73LL << true;
        // The text is 19 bytes long and the given length of 24 takes in the four NULs and the one
        // that ends the literal. Without a length the array would stop at the first NUL and the
        // file would be sound.
        QTest::newRow("NUL bytes after good lines") << file << QByteArray("[General]\niStep=73\n\0\0\0\0", 24) << 0
                                                    << replaced << ".unreadable" << 73LL << true;
        // 0xe9 opens a longer UTF-8 sequence, and the newline after it cannot continue one. The
        // number on the line before is still carried over.
        QTest::newRow("not UTF-8") << file << QByteArray("[General]\niStep=73\niVideoName=caf\xe9\n") << 0 << replaced
                                   << ".unreadable" << 73LL << true;
        QTest::newRow("larger than any store: not read")
            << file << huge << 0 << replaced << ".unreadable" << 0LL << true;
        QTest::newRow("the first name aside taken")
            << file << garbage << 1 << replaced << ".unreadable-2" << 0LL << true;
        // A hundred names are taken: ".unreadable" and then "-2" up to "-100". With nowhere to
        // move the file, the good value is still read but the run keeps its settings in memory.
        QTest::newRow("every name aside taken: memory")
            << file << QByteArray("[General]\niStep=73\n[broken\n") << 100 << QStringLiteral("could not be set aside")
            << QString() << 73LL << false;
        QTest::newRow("a directory: set aside whole")
            << int(Place::Directory) << QByteArray() << 0
            << replaced + QStringLiteral(" by a new one (it is a directory)") << ".unreadable" << 0LL << true;
        QTest::newRow("a directory, every name aside taken: memory")
            << int(Place::Directory) << QByteArray() << 100
            << QStringLiteral("(it is a directory) and could not be set aside (every name beside it is taken): "
                              "this run's settings are ")
                   + memory
            << QString() << 0LL << false;
        // Opening a pipe to read waits until somebody opens it to write, so the kind of file has
        // to be found out before it is opened. Otherwise this row would hang.
        QTest::newRow("a pipe: set aside, never waiting on it")
            << int(Place::Pipe) << QByteArray() << 0
            << replaced + QStringLiteral(" by a new one (it is not a regular file)") << ".unreadable" << 0LL << true;
    }

    void runStoreSurvivesWhatStandsInPlace()
    {
        QFETCH(int, place);
        QFETCH(QByteArray, contents);
        QFETCH(int, takenAside);
        QFETCH(QString, problem);
        QFETCH(QString, aside);
        QFETCH(qint64, step);
        QFETCH(bool, saved);

        // A folder for this row alone, so the listings below show just what the row put there and
        // what the store added.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("vellicue-pro.conf"));
        switch (Place(place)) {
        case Place::Nothing:
            break;
        case Place::File: {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(contents), contents.size());
            break;
        }
        case Place::Directory:
            // Creates the directory at the settings path itself. The empty file "mine" inside
            // shows later whether it was moved whole.
            QVERIFY(QDir(path).mkpath(QStringLiteral(".")));
            QVERIFY(QFile(path + QStringLiteral("/mine")).open(QIODevice::WriteOnly));
            break;
        case Place::Pipe:
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        }
        // Follows the naming under test: the first name has no number and the second ends in "-2".
        // The contents "earlier" show afterwards whether one was overwritten.
        for (int n = 1; n <= takenAside; ++n) {
            QFile taken(path + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)));
            QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("earlier") == 7);
        }
        // Taken before the store is opened, so that a run which cannot save can be shown to leave
        // no file behind, not even a temporary one.
        const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        const RunStore run = openRunStore(path);
        // There is a store in each case, in memory if need be, and it reports the usual path even
        // then. Callers need no separate route for a run that cannot save.
        QVERIFY(run.store);
        QCOMPARE(run.store->filePath(), path);
        if (problem.isEmpty()) {
            QCOMPARE(run.problem, QString());
        } else {
            QVERIFY2(run.problem.contains(problem), qPrintable(run.problem));
            QVERIFY2(run.problem.contains(path), qPrintable(run.problem));
        }
        if (!aside.isEmpty()) {
            // Set aside as it was; nothing that was there before is touched.
            QVERIFY2(run.problem.contains(path + aside), qPrintable(run.problem));
            const QFileInfo moved(path + aside);
            // A regular file must arrive under its new name byte for byte, including the parts
            // that could not be read as settings.
            if (Place(place) == Place::File)
                QCOMPARE(contentsOf(moved.filePath()), contents);
            else if (Place(place) == Place::Directory)
                QCOMPARE(QDir(moved.filePath()).entryList(QDir::Files), QStringList{QStringLiteral("mine")});
            else
                QVERIFY(moved.exists() && !moved.isFile() && !moved.isDir()); // the pipe itself, never opened
            // The files that held the earlier names must be left alone. With one taken,
            // ".unreadable" still says "earlier" and the damaged file is at "-2".
            for (int n = 1; n <= takenAside; ++n)
                QCOMPARE(contentsOf(path + QStringLiteral(".unreadable")
                                    + (n == 1 ? QString() : QStringLiteral("-%1").arg(n))),
                         QByteArray("earlier"));
        }
        QCOMPARE(run.store->integerForKey(SettingKey::Step), step);
        // Picks out the row with the sound store, the one row whose text and data values are
        // known. Both hold characters that need escaping in the file.
        if (contents == soundStore()) {
            QCOMPARE(run.store->stringForKey(SettingKey::VideoName).value_or(QString()),
                     QStringLiteral("Caméra \"1\", [front] = 日本"));
            QCOMPARE(run.store->dataForKey(SettingKey::Data), QByteArray("\0\x01\xff\n", 4));
        }

        // No row puts this key in its file, so a 5 found afterwards can come only from this write.
        // It must be readable in the same run even when nothing is saved.
        run.store->setInteger(SettingKey::Trans, 5);
        run.store->synchronize();
        QCOMPARE(run.store->integerForKey(SettingKey::Trans), 5);
        if (saved) {
            // A new store is opened on the path, so these values come from the file. The second
            // check shows that lines carried over from a damaged file, such as 73, were written
            // into its replacement.
            QCOMPARE(Preferences(path).integerForKey(SettingKey::Trans), 5);
            QCOMPARE(Preferences(path).integerForKey(SettingKey::Step), step);
        } else {
            // Nothing written beside it, nor into a directory in its place.
            QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
            // A file that could not be set aside keeps its damaged contents, so nothing in it is
            // lost by the run.
            if (Place(place) == Place::File)
                QCOMPARE(contentsOf(path), contents);
            if (Place(place) == Place::Directory)
                QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"mine"});
        }
    }
};

// The main function made here creates an application object before the tests run, which the font
// tests need.
QTEST_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
