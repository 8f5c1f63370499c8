#pragma once
// F_SendDirect: three bytes of a raw bridge frame and the reply. Send only sets a request;
// the frame is read from the fields when the request is served.

#include <QWidget>

class QLineEdit;

namespace lumenor {

class ControlPanel;

class F_SendDirect : public QWidget
{
    Q_OBJECT
public:
    explicit F_SendDirect(ControlPanel &control, QWidget *parent = nullptr);

    QLineEdit *bridgeCommandField() const { return m_bridgeCommand; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *commandField() const { return m_command; }
    QLineEdit *receivedField() const { return m_received; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ControlPanel &m_control;
    QLineEdit *m_bridgeCommand;
    QLineEdit *m_address;
    QLineEdit *m_command;
    QLineEdit *m_received;
};

} // namespace lumenor
