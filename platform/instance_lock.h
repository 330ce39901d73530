// The mark of the one running copy: an exclusive flock(2) on a file in the
// user's runtime folder. The kernel lets go of it when the holder ends,
// however it ends, so a file left behind by a copy that was killed never
// blocks a launch, whatever it holds; and the lock is per open file, so two
// holders in one process exclude each other as two processes do.
#pragma once

#include <QString>

class InstanceLock
{
public:
    enum class State {
        Held,        // this object holds the lock
        Taken,       // another holds it
        Unavailable, // the file cannot be opened or locked: nothing can tell
    };

    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock unless another holds it; Held at once when this object does.
    State take();
    bool isHeld() const { return m_fd >= 0; }
    // Lets go; the file stays, so that every launch locks the same one.
    void release();
    // Why the last take() was Unavailable.
    QString errorString() const { return m_error; }

private:
    QString m_path;
    int m_fd = -1;
    QString m_error;
};
