// The capture session with its live preview, applying a device choice, and
// recording: RECORD and STOP, the dated file, and what follows a finished
// recording (keep, save as, open, delete).
#include "app/app_delegate.h"

#include "capture/capture_session.h"
#include "capture/capture_upkeep.h"
#include "capture/dated_name.h"
#include "capture/preview_view.h"
#include "capture/recording_state.h"
#include "capture/saving_folder.h"
#include "capture/take_compaction.h"
#include "platform/platform.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kRecordTitle = QStringLiteral("RECORD");
const QString kStopTitle = QStringLiteral("STOP");
const QString kRecordImage = QStringLiteral(":/images/001.png");
const QString kStopImage = QStringLiteral(":/images/002.png");

constexpr std::chrono::milliseconds kApplyPause{500};
// A recording being finished is waited for a little longer than the
// output's own limit, after which it ends the recording itself.
constexpr int kFinishWaitMs = MovieFileOutput::kFinishLimitMs + 1000;

// Forwards the output's reports to the controller.
class ControllerReports final : public RecordingDelegate
{
public:
    explicit ControllerReports(AppDelegate *controller)
        : m_controller(controller)
    { }
    void didStartRecording(const QString &path) override { m_controller->didStartRecording(path); }
    void willFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure) override
    {
        m_controller->willFinishRecording(path, failure);
    }
    void didFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure,
                            bool successfullyFinished) override
    {
        m_controller->didFinishRecording(path, failure, successfullyFinished);
    }

private:
    AppDelegate *m_controller;
};

// How a file URL reads in the log.
QString urlText(const QString &path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

// How a failure reads in the log; "(null)" for none.
QString errorText(const std::optional<CaptureFailure> &failure)
{
    return failure ? failure->text : QStringLiteral("(null)");
}

// "<folder>/<name>.mov", or "<name>-2.mov", "<name>-3.mov" … when a file or
// an unfinished recording already has that name, so a second recording in
// the same second never replaces, and never deletes, the first.
QString freeMoviePath(const QString &folder, const QString &name, const QStringList &unfinished)
{
    const QString stem = folder + QLatin1Char('/') + name;
    QString path = stem + QStringLiteral(".mov");
    for (int n = 2; QFileInfo(path).exists() || QFileInfo(path).isSymLink() || unfinished.contains(path); ++n)
        path = stem + QStringLiteral("-%1.mov").arg(n);
    return path;
}

bool inRange(int index, const QList<CaptureDevice> &devices)
{
    return index >= 0 && index < devices.size();
}

} // namespace

void AppDelegate::prepareCaptureSession()
{
    if (!session) {
        session = new CaptureSession(this);
        // Takes an earlier run left with their reserved header room (a crash
        // in the middle, a quit, a full disk) are compacted before this run
        // records, or wait for room.
        session->movieFileOutput()->setTakeJournal(
            QFileInfo(defaults.filePath()).absoluteDir().filePath(QStringLiteral("takes-in-progress")));
        session->movieFileOutput()->takeCompaction()->compactTakesLeftByEarlierRuns();
    }
    movieFileOutput = session->movieFileOutput();
    if (!m_recording->recordingReports)
        m_recording->recordingReports = std::make_unique<ControllerReports>(this);
    if (!m_recording->upkeep)
        m_recording->upkeep = new CaptureUpkeep(*this, m_platform);
}

void AppDelegate::watchSystemDevices()
{
    m_recording->upkeep->watchSystemDevices();
}

void AppDelegate::attachPreview()
{
    preView->clear();
    preView->attach(session);
}

void AppDelegate::startRunningDevices(QObject *)
{
    prepareCaptureSession();
    session->stopRunning();
    session->beginConfiguration();
    const int video = vDevicesPop->currentIndex();
    const int audio = aDevicesPop->currentIndex();
    videoCaptureDevice = inRange(video, vdevices) ? std::optional(vdevices.at(video)) : std::nullopt;
    audioCaptureDevice = inRange(audio, adevices) ? std::optional(adevices.at(audio)) : std::nullopt;
    session->removeInput(MediaKind::Video);
    if (videoCaptureDevice)
        session->addInput(*videoCaptureDevice);
    session->removeInput(MediaKind::Audio);
    if (audioCaptureDevice)
        session->addInput(*audioCaptureDevice);
    session->commitConfiguration();
    preView->clear();
    // With one kind of device missing the session runs with the other; with
    // none it stays stopped.
    if (videoCaptureDevice || audioCaptureDevice)
        session->startRunning();
    preView->update();
    applyVoiceFollow();
}

void AppDelegate::activeDevices(QObject *)
{
    activeButton->setChecked(true);
    startRunningDevices(this);
    m_platform.runLoop->runFor(kApplyPause);
    changeButtonsColor(activeButton, QApplication::palette(activeButton).color(QPalette::ButtonText));
    toggleVCRdrawer(this);
}

bool AppDelegate::waitForUnfinishedRecording()
{
    if (m_recording->unfinishedRecordings.isEmpty())
        return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &AppDelegate::recordingFinished, &loop, [this, &loop] {
        if (m_recording->unfinishedRecordings.isEmpty())
            loop.quit();
    });
    limit.start(kFinishWaitMs);
    loop.exec();
    return m_recording->unfinishedRecordings.isEmpty();
}

void AppDelegate::recordingAndStop(QObject *)
{
    if (outfolderButton->text() == noFolderTitle()) {
        missingFolderPrompt();
        return;
    }

    if (recordButton->text() == kRecordTitle) {
        // The output writes one file at a time: the last one must have
        // finished. Nothing to record from: no file, no recording look.
        const bool canRecord = waitForUnfinishedRecording() && session && session->isRunning()
                               && (session->hasInput(MediaKind::Video) || session->hasInput(MediaKind::Audio));
        if (!canRecord) {
            m_platform.sound->beep();
            return;
        }
        // The take starts at the end of the countdown, the session still there.
        if (!countDown() || !session || !session->isRunning() || recordButton->text() != kRecordTitle)
            return;
        setWindowBackground(VCRWindow, Qt::red);
        recordButton->setText(kStopTitle);
        recordButton->setIcon(QIcon(kStopImage));
        fileString = freeMoviePath(outfolderButton->text(), datedName(m_platform.clock->now()),
                                   m_recording->unfinishedRecordings);
        m_recording->unfinishedRecordings.append(fileString);
        movieFileOutput->startRecordingToOutputFileURL(fileString, m_recording->recordingReports.get());
        return;
    }

    leaveRecordingState();
}

void AppDelegate::leaveRecordingState()
{
    setWindowBackground(VCRWindow, dark ? TungstenColor : MercuryColor);
    // The title goes first: the output announces the finish from inside the
    // stop, and an announcement while the title still reads "STOP" means a
    // recording that ended on its own.
    recordButton->setText(kRecordTitle);
    recordButton->setIcon(QIcon(kRecordImage));
    if (movieFileOutput)
        movieFileOutput->stopRecording();
    // Opened once the file is complete, if it is kept.
    if (openImmediately->isChecked() && !askMe->isChecked() && m_recording->unfinishedRecordings.contains(fileString))
        m_recording->openWhenFinished.append(fileString);
}

void AppDelegate::stopCaptureSession()
{
    if (!session)
        return;
    // Stopping the session finishes a running recording; its file is
    // completed before the program goes on to exit.
    session->stopRunning();
    waitForUnfinishedRecording();
}

void AppDelegate::didStartRecording(const QString &path)
{
    m_platform.log->line(QStringLiteral("Did start recording to ") + urlText(path));
}

void AppDelegate::willFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure)
{
    m_platform.log->line(QStringLiteral("willFinishRecordingToOutputFileAtURL ") + urlText(path));
    m_platform.log->line(QStringLiteral("willFinishRecording-error ") + errorText(failure));
    // Ended without STOP (a device lost, a write error): the window stops
    // showing a recording at once, and the finish follows as after STOP.
    if (!m_terminated && path == fileString && recordButton->text() == kStopTitle) {
        m_recording->upkeep->recordingEndedOnItsOwn(path, failure);
        leaveRecordingState();
    }
}

void AppDelegate::didFinishRecording(const QString &path, const std::optional<CaptureFailure> &failure,
                                     bool successfullyFinished)
{
    m_recording->unfinishedRecordings.removeOne(path);
    const bool openNow = m_recording->openWhenFinished.removeOne(path) && successfullyFinished;
    const bool failed = failure && !successfullyFinished;

    [&] {
        if (failed) {
            QFile::remove(path);
            m_platform.log->line(QStringLiteral("didFinishRecordingToOutputFileAtURL ") + urlText(path));
            m_platform.log->line(QStringLiteral("didFinishRecording-error ") + failure->text);
        }
        // Told before any question about the file, whether it was kept.
        if (m_recording->upkeep)
            m_recording->upkeep->explainEnd(path, !failed);
        // While the program exits the file stays where it was written, also
        // when the quit closed the save panel (which would otherwise mean:
        // do not keep it).
        if (failed || m_terminated || quitting())
            return;
        if (!askMe->isChecked()) {
            if (openNow)
                m_platform.urls->openUrl(QUrl::fromLocalFile(path));
            return;
        }
        const std::optional<QString> chosen = m_platform.dialogs->saveMovie(VCRWindow, QString());
        if (quitting())
            return;
        if (!chosen || chosen->isEmpty()) {
            QFile::remove(path);
            return;
        }
        const QString target = QFileInfo(*chosen).absoluteFilePath();
        // Choosing the recording itself leaves it where it is.
        if (QFileInfo(target) != QFileInfo(path)) {
            const QFileInfo existing(target);
            if (existing.isSymLink() || (existing.exists() && !existing.isDir()))
                QFile::remove(target);
            QFile recording(path);
            if (!recording.rename(target)) {
                m_platform.log->line(QStringLiteral("rename error ") + recording.errorString());
                return;
            }
            // One that waits for room to be compacted waits where it went.
            if (movieFileOutput)
                movieFileOutput->takeCompaction()->takeMoved(path, target);
        }
        if (openImmediately->isChecked())
            m_platform.urls->openUrl(QUrl::fromLocalFile(target));
    }();

    emit recordingFinished(path);
}
