// The preferences store, the colour and font encodings and the frame keys.
#include "app/archive_codec.h"
#include "app/settings_frames.h"
#include "platform/preferences.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

// Exercises the preferences store against real files in a temporary directory, then the colour and
// font archives and the writing of window frames through the same store. Tests either write
// values, close the store and read them back with a second one, or hand the store a file with
// chosen contents. Values that cannot be read must come back as zero, as empty or as no value,
// depending on the accessor, and must not disturb readable neighbours.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private:
    // Each call makes a new numbered file, so no data row sees what another one stored. It ends
    // the run with qFatal because QVERIFY returns without a value and cannot be used in a function
    // that returns a string.
    QString writeFile(const QByteArray &contents)
    {
        const QString path = m_dir.filePath(QStringLiteral("store-%1.conf").arg(++m_count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir m_dir;
    int m_count = 0;

private slots:
    void absentKeysReadAsNothing()
    {
        // Opens a path where no file exists, so what is read below is the answer for a missing
        // key: zero for the numbers, no value for the string, empty for the data.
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
            // The inner scope destroys this store before the next one opens the path, so the
            // values compared below have to come from the file.
            Preferences store(path);
            // This is one beyond 2 to the power 53 in size, which a double cannot hold: stored
            // through a double it would come back as -9007199254740992.
            store.setInteger(SettingKey::VcrX, -9007199254740993LL);
            store.setFloat(SettingKey::Smooth, 0.01f);
            store.setFloat(SettingKey::Trans, 0.2f);
            // In Qt's INI format a bare comma splits a value into a list and quotes delimit text,
            // so both must be escaped on writing to return as one string.
            store.setString(SettingKey::VideoName, QStringLiteral("Camera, \"front\" @ 1080p"));
            // The length is given because the data begins with a zero byte; without it the array
            // would end there and be empty.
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
        // The float 0.01f widened to a double is about 0.0099999998, so the short text appears
        // only if the value is written with a float's precision.
        QVERIFY(file.readAll().contains("iSmooth=0.01\n"));
    }

    void wrongKindsAndDamageReadAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<float>("trans");
        QTest::addColumn<bool>("hasColor");
        QTest::addColumn<bool>("hasName");

        QTest::newRow("letters for numbers")
            << QByteArray("[General]\niStep=abc\niTrans=x0.5\n") << 0LL << 0.0f << false << false;
        // The comma makes this a list of two entries, and the store must not take the first one as
        // the number.
        QTest::newRow("a list for a number") << QByteArray("[General]\niStep=1, 2\n") << 0LL << 0.0f << false << false;
        QTest::newRow("text for data") << QByteArray("[General]\niFontColor=red\n") << 0LL << 0.0f << false << false;
        QTest::newRow("data for a string")
            << QByteArray("[General]\niVideoName=@ByteArray(cam)\n") << 0LL << 0.0f << false << false;
        // Both accessors answer zero for values that are not finite, whereas numberForKey below
        // still reports an infinity.
        QTest::newRow("infinite float") << QByteArray("[General]\niTrans=inf\niStep=nan\n") << 0LL << 0.0f << false
                                        << false;
        // The junk and the line without a key are skipped, while 73 and 0.35 after the section
        // header are still found. The unclosed byte array reads as empty data.
        QTest::newRow("binary garbage keeps good lines")
            << QByteArray("\x01\x02\xff[[[\n=broken\n[General]\niStep=73\niTrans=0.35\niFontColor=@ByteArray(\n")
            << 73LL << 0.35f << false << false;
        // The fraction is cut off, not rounded: 20.7 gives 20, not 21. A whole number is also
        // accepted where a float is asked for.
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

        // Keys that a row leaves out are checked too, and their expected values are those of an
        // absent key.
        Preferences store(writeFile(contents));
        QCOMPARE(store.integerForKey(SettingKey::Step), step);
        QCOMPARE(store.floatForKey(SettingKey::Trans), trans);
        QCOMPARE(!store.dataForKey(SettingKey::FontColor).isEmpty(), hasColor);
        QCOMPARE(bool(store.stringForKey(SettingKey::VideoName)), hasName);
    }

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
        // The largest double is about 1.8e308, so 1e400 overflows; it must arrive as infinity and
        // not be mistaken for an unreadable value.
        QTest::newRow("beyond a double") << QByteArray("iStep=1e400") << true << inf;
        QTest::newRow("below a double") << QByteArray("iStep=-1e400") << true << -inf;
        QTest::newRow("data") << QByteArray("iStep=@ByteArray(5)") << false << 0.0;
    }

    void numbersAreReadAsTheyStand()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, isNumber);
        QFETCH(double, number);
        Preferences store(writeFile("[General]\n" + line + "\n"));
        const std::optional<double> read = store.numberForKey(SettingKey::Step);
        QCOMPARE(bool(read), isNumber);
        // An empty optional must not be dereferenced, so rows without a number end with the check
        // above.
        if (isNumber)
            QCOMPARE(*read, number);
    }

    void damagedFileIsStillWritten()
    {
        // The file already holds an unreadable value for the very key that is written next, so the
        // write has to replace that entry as well as cope with the junk around it.
        const QString path = writeFile(QByteArray("\x01\x02\xff[[[zz\n=garbage\niStep=abc\n"));
        {
            Preferences store(path);
            store.setInteger(SettingKey::Step, 42);
            store.synchronize();
        }
        Preferences store(path);
        QCOMPARE(store.integerForKey(SettingKey::Step), 42);
    }

    void colorsRoundTripExactly_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("red") << QColor(Qt::red);
        QTest::newRow("translucent rgb") << QColor::fromRgbF(0.1f, 0.25f, 0.7f, 0.2f);
        // With an alpha of zero the colour cannot be seen, yet its white components must still
        // survive.
        QTest::newRow("fully clear") << QColor::fromRgbF(1, 1, 1, 0);
        QTest::newRow("hsv") << QColor::fromHsvF(0.6f, 0.4f, 0.9f, 0.5f);
        QTest::newRow("cmyk") << QColor::fromCmykF(0.1f, 0.2f, 0.3f, 0.4f, 0.75f);
        // Components outside the range 0 to 1 make QColor use its extended RGB model, so clamping
        // 1.25 or -0.1 on the way would show up as a difference.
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
        font.setPointSizeF(20.5);
        const std::optional<QFont> back = decodeFont(encodeFont(font));
        QVERIFY(back);
        QCOMPARE(back->family(), font.family());
        QCOMPARE(back->styleName(), font.styleName());
        QCOMPARE(back->weight(), font.weight());
        QCOMPARE(back->italic(), font.italic());
        QCOMPARE(back->pointSizeF(), 20.5);
        // Encoding the decoded font again also covers whatever the archive holds beyond the
        // properties compared one by one above.
        QCOMPARE(encodeFont(*back), encodeFont(font));
    }

    void badArchivesDecodeAsNothing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("V");
        QTest::newRow("font for a colour") << encodeFont(QFont(QStringLiteral("DejaVu Sans")));
        QTest::newRow("truncated") << encodeColor(QColor(Qt::red)).left(8);
        QTest::newRow("trailing bytes") << encodeColor(QColor(Qt::red)) + QByteArray("x");
        QByteArray newer = encodeColor(QColor(Qt::red));
        // Changes the fifth byte of an otherwise good archive, so that only this byte can be the
        // reason for refusing it.
        newer[4] = 2;
        QTest::newRow("newer format") << newer;
    }

    void badArchivesDecodeAsNothing()
    {
        QFETCH(QByteArray, data);
        QVERIFY(!decodeColor(data));
        // The font row holds a good font archive, which decodeFont would accept, so it is cut down
        // to its four-letter tag. Other rows go in unchanged, which also shows that a colour
        // archive is not taken for a font.
        QVERIFY(!decodeFont(data.startsWith("VFNT") ? QByteArray("VFNT") : data));
    }

    void framesAreTruncatedTowardZero()
    {
        Preferences store(m_dir.filePath(QStringLiteral("frames.conf")));
        // Negative values show the direction: -20.5 becomes -20, where rounding down would give
        // -21. Likewise 426.9 becomes 426, not 427.
        writeFrame(store, kVcrFrameKeys, QRectF(99.5, -20.5, 426.9, 364.2));
        QCOMPARE(store.integerForKey(SettingKey::VcrX), 99);
        QCOMPARE(store.integerForKey(SettingKey::VcrY), -20);
        QCOMPARE(store.integerForKey(SettingKey::VcrW), 426);
        QCOMPARE(store.integerForKey(SettingKey::VcrH), 364);
        QCOMPARE(readFrame(store, kVcrFrameKeys), QRectF(99, -20, 426, 364));
    }
};

// The font tests need a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
