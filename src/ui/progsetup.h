#pragma once
// F_ProgSetup: the run-time settings. The serial port is chosen here; the two text fields are
// applied by Update only; the two poll switches are read by the dispatcher on each idle tick.
// A bridge behind a serial server is given as a network port name (tcp://HOST:PORT or
// rfc2217://HOST:PORT) and Use: the selected I/O port then reaches it, for the rest of the
// run; Use with the field empty gives that port its serial device back.

#include <QStringList>
#include <QWidget>
#include <array>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace lumenor {

class ControlPanel;
class PortObject;

class F_ProgSetup : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PortButtons = 4;

    F_ProgSetup(ControlPanel &control, PortObject &port, QWidget *parent = nullptr);

    QLineEdit *eventTimerField() const { return m_eventTimer; }
    QLineEdit *updateRateField() const { return m_updateRate; }
    QCheckBox *indicatorPollingBox() const { return m_indicatorPolling; }
    QCheckBox *lightLevelPollingBox() const { return m_lightLevelPolling; }
    QRadioButton *portButton(int index) const { return m_ports.at(std::size_t(index)); }
    QLineEdit *networkPortField() const { return m_networkPort; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void useNetworkPort();
    void showPortNames();

    ControlPanel &m_control;
    PortObject &m_port;
    QStringList m_serialDevices; // port n's device as the run began, at n - 1
    std::array<QRadioButton *, PortButtons> m_ports{};
    QButtonGroup *m_portGroup;
    QLineEdit *m_eventTimer;
    QLineEdit *m_updateRate;
    QCheckBox *m_indicatorPolling;
    QCheckBox *m_lightLevelPolling;
    QLineEdit *m_networkPort;
};

} // namespace lumenor
