#pragma once
// F_ProgSetup: the run-time settings. The serial port is chosen here; the two text fields are
// applied by Update only; the two poll switches are read by the dispatcher on each idle tick.

#include <QWidget>
#include <array>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace lumenor {

class ControlPanel;
class PortMap;

class F_ProgSetup : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PortButtons = 4;

    F_ProgSetup(ControlPanel &control, const PortMap &ports, QWidget *parent = nullptr);

    QLineEdit *eventTimerField() const { return m_eventTimer; }
    QLineEdit *updateRateField() const { return m_updateRate; }
    QCheckBox *indicatorPollingBox() const { return m_indicatorPolling; }
    QCheckBox *lightLevelPollingBox() const { return m_lightLevelPolling; }
    QRadioButton *portButton(int index) const { return m_ports.at(std::size_t(index)); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ControlPanel &m_control;
    std::array<QRadioButton *, PortButtons> m_ports{};
    QButtonGroup *m_portGroup;
    QLineEdit *m_eventTimer;
    QLineEdit *m_updateRate;
    QCheckBox *m_indicatorPolling;
    QCheckBox *m_lightLevelPolling;
};

} // namespace lumenor
