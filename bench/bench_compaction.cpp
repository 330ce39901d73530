// What compacting a finished take costs, against copying the same file.
//
//   build/bench/bench_compaction [TAKE]
//
// The take is a 10-minute 1080p recording as the program writes it (H.264 at
// about 10 Mbit/s, 18 000 frames, AAC sound, qtmux's crash-safe header room),
// made once and kept next to this program (or at TAKE). Each of REPEATS
// passes (default 3) times, with the page cache dropped before each (as
// root; otherwise said so):
//   copy      cp of the take, then fsync of the copy
//   compact   compactMovie of a copy of the take (it fsyncs its result)
// and prints both, their ratio, and the median ratio. The goal is 1.5 at most.
//
// Not part of ./test: the first run spends minutes making the take, each
// pass moves a few gigabytes, and the figures depend on the disk.
#include "capture/movie_compaction.h"
#include "capture/movie_file_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kFrames = 18000; // 10 minutes at 30 frames a second

bool makeTake(const QString &path)
{
    const QString partial = path + QStringLiteral(".partial");
    const QString description =
        QStringLiteral("qtmux name=mux reserved-max-duration=%1 reserved-moov-update-period=%2 ! filesink "
                       "location=\"%3\" "
                       "videotestsrc num-buffers=%4 pattern=smpte ! video/x-raw,width=1920,height=1080,framerate=30/1,"
                       "format=I420 ! x264enc speed-preset=ultrafast key-int-max=60 bitrate=10000 ! "
                       "video/x-h264,profile=high ! h264parse ! mux.video_0 "
                       "audiotestsrc num-buffers=%5 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! "
                       "audioconvert ! avenc_aac bitrate=128000 ! aacparse ! mux.audio_0")
            .arg(quint64(kMaxRecordingSeconds) * GST_SECOND)
            .arg(quint64(GST_SECOND))
            .arg(partial)
            .arg(kFrames)
            .arg(kFrames / 30 * 48000 / 1024 + 1);
    // gst-launch takes the pipeline word by word: one argument holding all of
    // it is read as a single quoted word, and refused.
    QStringList arguments = QProcess::splitCommand(description);
    arguments.prepend(QStringLiteral("-q"));
    // Kept only once complete, so that an interrupted run makes it again.
    return QProcess::execute(QStringLiteral("gst-launch-1.0"), arguments) == 0 && QFile::rename(partial, path);
}

// Writes back what is dirty and empties the page cache; false when not
// allowed to (not root).
bool dropPageCache()
{
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("3\n") == 2;
}

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024 * 1024);
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString take = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QDir(QCoreApplication::applicationDirPath()).filePath("take-1080p-10min.mov");
    if (!QFileInfo::exists(take)) {
        std::printf("making the take %s (once; minutes)\n", qPrintable(take));
        std::fflush(stdout);
        if (!makeTake(take)) {
            std::fprintf(stderr, "bench_compaction: cannot make %s\n", qPrintable(take));
            return 1;
        }
    }
    const MovieLayout layout = readMovieLayout(take);
    if (!layout.isValid()) {
        std::fprintf(stderr, "bench_compaction: %s: %s\n", qPrintable(take), qPrintable(layout.error));
        return 1;
    }
    std::printf("take: %.1f MB, of which %.1f MB header room\n", megabytes(layout.fileSize),
                megabytes(layout.paddingBytes));

    // On the take's disk, as a compaction in the saving folder would be.
    QTemporaryDir work(QFileInfo(take).absolutePath() + QStringLiteral("/bench-compaction-XXXXXX"));
    const QString copy = work.filePath(QStringLiteral("copy.mov"));
    const QString movie = work.filePath(QStringLiteral("movie.mov"));
    const int repeats = qEnvironmentVariableIntValue("REPEATS") > 0 ? qEnvironmentVariableIntValue("REPEATS") : 3;
    std::vector<double> ratios;
    bool dropped = true;
    for (int pass = 1; pass <= repeats; ++pass) {
        QFile::remove(copy);
        dropped = dropPageCache() && dropped;
        QElapsedTimer timer;
        timer.start();
        if (QProcess::execute(QStringLiteral("cp"), {take, copy}) != 0 || !syncToDisk(copy)) {
            std::fprintf(stderr, "bench_compaction: cannot copy %s\n", qPrintable(take));
            return 1;
        }
        const double copied = seconds(timer);
        QFile::remove(copy);

        QFile::remove(movie);
        if (!QFile::copy(take, movie))
            return 1;
        dropped = dropPageCache() && dropped;
        timer.restart();
        const CompactionResult result = compactMovie(movie);
        const double compacted = seconds(timer);
        if (!result.compacted()) {
            std::fprintf(stderr, "bench_compaction: %s\n", qPrintable(result.error));
            return 1;
        }
        ratios.push_back(compacted / copied);
        std::printf("pass %d: copy %.2f s, compact %.2f s (%.1f MB to %.1f MB), ratio %.2f\n", pass, copied, compacted,
                    megabytes(result.sizeBefore), megabytes(result.sizeAfter), compacted / copied);
        std::fflush(stdout);
    }
    std::printf("median ratio compact / copy: %.2f (goal: 1.5 at most)%s\n", median(ratios),
                dropped ? "" : "; the page cache could not be dropped (not root)");
    return 0;
}
