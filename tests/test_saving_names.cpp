// What the saving folder and the recordings are named by: the week-based
// dated name of a recording and the bookmark that keeps the folder.
#include "capture/dated_name.h"
#include "capture/folder_bookmark.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

// Checks the bytes that store a folder path and the file name built from an instant. Qt Test runs
// each slot ending in _data first, then calls its partner once per row. The bookmark rows mostly
// spoil a valid bookmark in one way, and all must be refused with an error text. The name rows
// pair a UTC instant with a locale and a zone, and expect the locale's week-based year in front of
// the local month, day and time.
class TestSavingNames : public QObject
{
    Q_OBJECT

private slots:
    void bookmarkRefusesDamagedData_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray good = FolderBookmark::create("/home/me/Movies");
        QTest::newRow("truncated") << good.left(good.size() - 3);
        QTest::newRow("extended") << good + "x";
        // The tag is the first four bytes and the version is the byte at index 4; this row and the
        // next change one of them and keep the length and the path.
        QTest::newRow("other tag") << QByteArray("XXXX") + good.mid(4);
        QTest::newRow("other version") << good.left(4) + char(2) + good.mid(5);
        // Length, tag and version stay right, so resolve has to notice the changed content itself.
        // The row relies on the path's bytes standing unencoded in the bookmark, or the
        // replacement would change nothing.
        QTest::newRow("a byte flipped") << QByteArray(good).replace("Movies", "Movied");
        QTest::newRow("not a bookmark") << QByteArray("/home/me/Movies");
        QTest::newRow("relative path") << QByteArray(FolderBookmark::create("Movies"));
    }

    void bookmarkRefusesDamagedData()
    {
        QFETCH(QByteArray, data);
        QString error;
        QVERIFY(!FolderBookmark::resolve(data, &error));
        QVERIFY(!error.isEmpty());
        // Without this round trip, a resolve that refuses everything would pass. value_or turns a
        // refusal into an empty string, so the comparison fails instead of reading an empty
        // optional.
        QCOMPARE(FolderBookmark::resolve(FolderBookmark::create("/home/me/Fïlms & Takes")).value_or(QString()),
                 QString("/home/me/Fïlms & Takes"));
    }

    void datedNameUsesTheWeekBasedYear_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("name");
        const QTimeZone utc = QTimeZone::utc();
        // 2024-12-29 is a Sunday: week 1 of 2025 where weeks start on Sunday,
        // the last week of 2024 under ISO rules.
        QTest::newRow("Sun 29 Dec 2024, en_US") << QDateTime({2024, 12, 29}, {12, 0}, utc) << "en_US"
                                                << "UTC"
                                                << "20251229-120000";
        QTest::newRow("Sun 29 Dec 2024, de_DE") << QDateTime({2024, 12, 29}, {12, 0}, utc) << "de_DE"
                                                << "UTC"
                                                << "20241229-120000";
        QTest::newRow("Mon 30 Dec 2024, de_DE") << QDateTime({2024, 12, 30}, {9, 5, 7}, utc) << "de_DE"
                                                << "UTC"
                                                << "20251230-090507";
        QTest::newRow("Mon 30 Dec 2024, en_GB") << QDateTime({2024, 12, 30}, {23, 59, 59}, utc) << "en_GB"
                                                << "UTC"
                                                << "20251230-235959";
        // Under ISO rules this Friday belongs to week 53 of 2020, so the name starts with 2020
        // although month and day read 0101. In the en_US row the same instant falls in week 1 of
        // 2021.
        QTest::newRow("Fri 1 Jan 2021, de_DE") << QDateTime({2021, 1, 1}, {0, 0}, utc) << "de_DE"
                                               << "UTC"
                                               << "20200101-000000";
        QTest::newRow("Fri 1 Jan 2021, en_US") << QDateTime({2021, 1, 1}, {0, 0}, utc) << "en_US"
                                               << "UTC"
                                               << "20210101-000000";
        QTest::newRow("mid-year, 24-hour clock") << QDateTime({2023, 6, 15}, {15, 4, 5}, utc) << "en_US"
                                                 << "UTC"
                                                 << "20230615-150405";
        // The same instant, a day apart in two zones; the year follows the local day.
        QTest::newRow("evening in New York") << QDateTime({2023, 6, 15}, {2, 0}, utc) << "en_US"
                                             << "America/New_York"
                                             << "20230614-220000";
        // 03:00 UTC is 22:00 on 31 December 2021 in New York. That Friday shares its Sunday-based
        // week with 1 January 2022, so the year reads 2022 beside 1231.
        QTest::newRow("New Year's Eve in New York") << QDateTime({2022, 1, 1}, {3, 0}, utc) << "en_US"
                                                    << "America/New_York"
                                                    << "20221231-220000";
        QTest::newRow("New Year's Day in Tokyo") << QDateTime({2021, 12, 31}, {20, 0}, utc) << "en_US"
                                                 << "Asia/Tokyo"
                                                 << "20220101-050000";
    }

    void datedNameUsesTheWeekBasedYear()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, locale);
        QFETCH(QString, zone);
        QFETCH(QString, name);
        QCOMPARE(datedName(when, locale, zone), name);
    }
};

QTEST_GUILESS_MAIN(TestSavingNames)
#include "test_saving_names.moc"
