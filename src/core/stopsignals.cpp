#include "stopsignals.h"

#include <QtGlobal>
#include <array>
#include <csignal>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumenor {

namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_count = 0;   // stop signals received
volatile std::sig_atomic_t g_parting = 0; // a parting action is set: the second one waits

#ifdef Q_OS_UNIX
constexpr std::array StopSignalNumbers{SIGINT, SIGTERM, SIGHUP};
int g_wakeUp[2] = {-1, -1}; // [0] read by the notifier, [1] written by the handler

// Only what is safe in a signal handler: flags, one byte written, and the default action put
// back and the signal raised again for the signal that ends the program at once.
extern "C" void onStopSignal(int signal)
{
    const int savedErrno = errno;
    g_signal = signal;
    g_count = g_count + 1;
    if (g_count >= (g_parting ? 3 : 2)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wakeUp[1], &byte, 1);
    errno = savedErrno;
}

void setDefaultActions()
{
    for (int signal : StopSignalNumbers)
        std::signal(signal, SIG_DFL);
}
#endif

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wakeUp) != 0)
        return; // no way to wake the loop: the default actions stay
    m_notifier = std::make_unique<QSocketNotifier>(g_wakeUp[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::onWakeUp);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : StopSignalNumbers)
        ::sigaction(signal, &action, nullptr);
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    setDefaultActions();
    g_parting = 0;
    m_notifier.reset();
    ::close(g_wakeUp[0]);
    ::close(g_wakeUp[1]);
    g_wakeUp[0] = g_wakeUp[1] = -1;
#endif
}

bool StopSignals::received()
{
    return g_signal != 0;
}

void StopSignals::setPartingAction(std::function<void()> action)
{
    m_parting = std::move(action);
    g_parting = m_parting ? 1 : 0;
}

void StopSignals::onWakeUp()
{
#ifdef Q_OS_UNIX
    char bytes[16];
    while (::read(g_wakeUp[0], bytes, sizeof bytes) > 0) {
    }
    if (!m_told) {
        m_told = true;
        // Without a parting action, whichever of them comes next ends the program at once.
        if (!m_parting) {
            setDefaultActions();
            m_notifier->setEnabled(false);
        }
        emit requested(int(g_signal));
    }
    // The second, perhaps within the same frame as the first: the last frame, then the end.
    if (g_count >= 2 && m_parting) {
        const int signal = int(g_signal);
        const std::function<void()> parting = std::exchange(m_parting, {});
        parting();
        setDefaultActions();
        std::raise(signal);
    }
#endif
}

} // namespace lumenor
