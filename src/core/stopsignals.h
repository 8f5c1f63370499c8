#pragma once
// The signals that ask a program to end: SIGINT (Ctrl+C), SIGTERM (kill, timeout, systemd)
// and SIGHUP (the terminal or ssh session closed). Dying at once on them leaves half a frame
// on the line and, during a random address search, the gear in the search. So the first one
// only sets a flag and wakes the event loop through a socket pair; `requested()` is then
// emitted there, between two frames, and the program ends the way its own Quit or Stop does.
// A second signal ends the program at once, as the system's default does; a program that has
// a last frame to write first (a random address search's TERMINATE, without which the gear
// stay in the search for fifteen minutes) sets a parting action, which the second signal runs
// on the event loop before the program ends with that signal. A third ends it regardless.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace lumenor {

class StopSignals : public QObject
{
    Q_OBJECT
public:
    // One per program: it owns the handlers from construction to destruction.
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // A stop signal came. Safe to ask at any time, also before the event loop saw it.
    static bool received();

    // Run on the event loop at a second signal, just before the program ends with it. Set
    // none (the default) for a second signal that ends the program in its handler.
    void setPartingAction(std::function<void()> action);

signals:
    // On the event loop, once, for the first stop signal.
    void requested(int signal);

private:
    void onWakeUp();

    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_parting;
    bool m_told = false; // requested() emitted
};

} // namespace lumenor
