// Modal alerts: a message, an informative text, buttons in a fixed order and
// an optional suppression check box. The first button answers 1000, the
// second 1001, the third 1002; an alert dismissed (Escape, closed, or ended
// by the program's quit) answers as its last button. An alert stands over
// the window it belongs to: the one its request names, else the home window.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

inline constexpr int kAlertFirstButtonReturn = 1000;
inline constexpr int kAlertSecondButtonReturn = 1001;
inline constexpr int kAlertThirdButtonReturn = 1002;

struct AlertRequest {
    QString messageText;
    QString informativeText;
    QStringList buttons; // empty: one default acknowledgement button
    bool showsSuppressionButton = false;
    bool suppressionChecked = false;  // initial state of the check box
    QWidget *accessoryView = nullptr; // shown between the texts and the buttons
    QWidget *window = nullptr;        // the window it belongs to; none: the home window
};

struct AlertResponse {
    int button = kAlertFirstButtonReturn;
    bool suppressionChecked = false;
};

class Alerts
{
public:
    virtual ~Alerts() = default;
    virtual AlertResponse runModal(const AlertRequest &request) = 0;

    // The window that alerts naming none belong to.
    void setHomeWindow(QWidget *window) { m_homeWindow = window; }
    QWidget *homeWindow() const { return m_homeWindow; }

private:
    QPointer<QWidget> m_homeWindow;
};

// QMessageBox with a QCheckBox for suppression.
class MessageBoxAlerts final : public Alerts
{
public:
    AlertResponse runModal(const AlertRequest &request) override;
};
