/*
 * Builds the window for sending a hand-typed bridge frame. The fields hold plain text that
 * WidgetPanel fetches when the control panel wants it, and the reply comes back the same way into
 * the read-only field. Closing hides the window, so the last frame and reply remain.
 */
#include "senddirect.h"

#include "controls.h"
#include "scheduler/controlpanel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumenor {

F_SendDirect::F_SendDirect(ControlPanel &control, QWidget *parent)
    : QWidget(parent), m_control(control)
{
    setUpToolWindow(*this, "F_SendDirect", QStringLiteral("Send Direct Commands"),
                    {fromTwips(4440), fromTwips(1740)});

    auto *send = placeControl<QPushButton>(this, "C_Send", twipsRect(240, 240, 1095, 375),
                                           QStringLiteral("Send"));
    auto *close = placeControl<QPushButton>(this, "C_Close", twipsRect(240, 1200, 1095, 375),
                                            QStringLiteral("Close"));

    // Rows are 360 twips apart (240, 600, 960, 1320), and each label below repeats the top of its
    // field.
    const auto field = [this](const char *name, int top, const QString &text) {
        auto *edit = placeControl<QLineEdit>(this, name, twipsRect(1560, top, 615, 285), text);
        edit->setAlignment(Qt::AlignCenter);
        return edit;
    };
    m_bridgeCommand = field("T_BridgeCommand", 240, QStringLiteral("0"));
    m_address = field("T_Address", 600, QStringLiteral("0"));
    m_command = field("T_Command", 960, QStringLiteral("0"));
    m_received = field("T_Received", 1320, QString());
    m_received->setReadOnly(true);

    placeControl<QLabel>(this, "Label4", twipsRect(2280, 240, 2055, 255),
                         QStringLiteral("Bridge Command"));
    placeControl<QLabel>(this, "Label1", twipsRect(2280, 600, 2055, 255),
                         QStringLiteral("Address / Special Command"));
    placeControl<QLabel>(this, "Label2", twipsRect(2280, 960, 1695, 255),
                         QStringLiteral("Command / Data"));
    placeControl<QLabel>(this, "Label3", twipsRect(2280, 1320, 1455, 255),
                         QStringLiteral("Received Data"));

    // The operator types the frame, then sends it.
    setTabOrder(m_bridgeCommand, m_address);
    // Each call places its second widget after its first, so the chain must be built from front to
    // back; reordering these calls can break it.
    setTabOrder(m_address, m_command);
    setTabOrder(m_command, send);
    setTabOrder(send, close);
    setTabOrder(close, m_received);

    // The click carries no frame bytes, so edits made before the request is served still count.
    connect(send, &QPushButton::clicked, this, [this] { m_control.requestDirectCommand(); });
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
}

void F_SendDirect::closeEvent(QCloseEvent *event)
{
    // The event is refused so that the window is hidden, not closed, and its fields stay readable.
    event->ignore();
    hide();
}

} // namespace lumenor
