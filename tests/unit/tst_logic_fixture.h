#pragma once
// The main window's procedures on fakes: a scripted bridge at the end of a fake serial port,
// a clock that jumps instead of waiting, and the panel as plain members.

#include "fakepanel.h"
#include "fakes.h"
#include "scheduler/controlpanel.h"
#include "scheduler/lightlevelchart.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace lumenor::testing {

using namespace lumenor::fakes;

// One frame as the wire saw it.
inline QByteArray frame(int bridgeCommand, int address, int command)
{
    QByteArray f;
    f.append(static_cast<char>(bridgeCommand));
    f.append(static_cast<char>(address));
    f.append(static_cast<char>(command));
    return f;
}

using Frames = QList<QByteArray>;

// The bridge's answer to a query: marker 255 then the data byte.
inline QList<Delivery> queryAnswer(int data)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(0xFF));
    bytes.append(static_cast<char>(data));
    return {Delivery{5, bytes}};
}

inline QList<Delivery> statusAnswer(int status)
{
    return {Delivery{5, QByteArray(1, static_cast<char>(status))}};
}

// Marker 0: the ballast did not answer (ReplyNone after the retries).
inline QList<Delivery> queryNoAnswer()
{
    return {Delivery{5, QByteArray(1, '\0')}};
}

struct Rig
{
    FakeClock clock;
    FakeSerialPort port{clock};
    FakeEventPump pump{clock, &port};
    FakeTimer timer;
    FakeLog log;
    FakePanel panel;
    BridgeLink bridge{port, clock, pump, log};
    ControlPanel cp{bridge, panel, timer, clock, pump, log};

    // Answers keyed by the DALI command of a query (bridge command 18); absent: silent.
    std::map<int, QList<Delivery>> queryAnswers;
    // Answer to the bridge status request (bridge command 1); empty: silent.
    QList<Delivery> statusReply;

    Rig()
    {
        timer.enabled = true;
        timer.intervalMs = 500;
        port.respond = [this](const QByteArray &f) -> QList<Delivery> {
            const int bridgeCommand = quint8(f[0]);
            if (bridgeCommand == 1)
                return statusReply;
            if (bridgeCommand == 18) {
                const auto it = queryAnswers.find(quint8(f[2]));
                return it == queryAnswers.end() ? QList<Delivery>{} : it->second;
            }
            return {};
        };
    }

    // A log line as it reads when written now.
    QString stamped(const QString &message) const { return clock.timeOfDayText() + message; }
};

// The windows of start-up: the caption, and when the splash came and went.
struct FakeStartUpView : StartUpView
{
    explicit FakeStartUpView(const FakeClock &clock) : m_clock(clock) {}

    void setCaption(const QString &text) override { caption = text; }
    void showSplash() override { shownAtMs = m_clock.ms(); }
    void hideSplash() override { hiddenAtMs = m_clock.ms(); }

    QString caption;
    qint64 shownAtMs = -1;
    qint64 hiddenAtMs = -1;

private:
    const FakeClock &m_clock;
};

} // namespace lumenor::testing

Q_DECLARE_METATYPE(lumenor::fakes::Delivery)
