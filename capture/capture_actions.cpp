// Devices, recording and the saving folder; they come with the capture issues.
#include "app/app_delegate.h"

void AppDelegate::tipsForIphone(QObject *) {}
void AppDelegate::checkSavingFolder(QObject *) {}
void AppDelegate::setupDefaultSavingFolder(QObject *) {}
void AppDelegate::findAllDevices(QObject *) {}
void AppDelegate::selectVideoDevice(QObject *) {}
void AppDelegate::selectAudioDevice(QObject *) {}
void AppDelegate::activeDevices(QObject *) {}
void AppDelegate::recordingAndStop(QObject *) {}
void AppDelegate::stopCaptureSession() {}
void AppDelegate::releaseSavingFolder() {}
