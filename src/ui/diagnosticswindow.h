#pragma once
// F_Diagnostics: Tools > Diagnostics..., one ballast's control gear and light source
// diagnostics (memory banks 205 and 206) by name. Read only sets a request; the main loop
// reads the banks as one of its jobs and the window shows what came back: a heading per bank,
// a row per value, "unknown" where the gear does not know it. The ballast is the main
// window's target (a short address), read at each Read.

#include "dali/energybanks.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace lumenor {

class ControlPanel;

class F_Diagnostics : public QWidget, public dali::DiagnosticsView
{
    Q_OBJECT
public:
    explicit F_Diagnostics(ControlPanel &control, QWidget *parent = nullptr);
    ~F_Diagnostics() override;

    QPushButton *readButton() const { return m_read; }
    QTreeWidget *values() const { return m_values; }
    QLabel *statusLabel() const { return m_status; }

    // DiagnosticsView
    void diagnosticsStarted(int shortAddress) override;
    void diagnosticsRead(const dali::DiagnosticsReading &reading) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void requestRead();

    ControlPanel &m_control;
    QPushButton *m_read;
    QTreeWidget *m_values;
    QLabel *m_status;
};

} // namespace lumenor
