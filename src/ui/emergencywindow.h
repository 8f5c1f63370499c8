#pragma once
// F_Emergency: the Emergency Lighting window. A table of the bus's emergency units (address,
// mode, battery, last function and duration test, failures, next tests) and the buttons
// Function Test, Duration Test, Stop Test, Collect Results, Report... and Refresh. The
// buttons act on the selected units, or on every unit when none is selected; they only set
// a request, and the main loop runs the work as one of its jobs, the table read again at its
// end. Showing the window reads it too. A unit with a failure stands out in red.

#include "scheduler/emergencyrun.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace lumenor {

class ControlPanel;

class F_Emergency : public QWidget, public EmergencyView
{
    Q_OBJECT
public:
    enum Column
    {
        ColAddress,
        ColMode,
        ColBattery,
        ColLastFunction,
        ColLastDuration,
        ColFailures,
        ColNextTests,
        ColumnCount
    };
    // The row colour of a unit with a failure.
    static constexpr QRgb FailedColour = 0xFFD6D6;

    // `logbook` is the logbook file, `bus` the bus as the logbook names it.
    F_Emergency(ControlPanel &control, QString logbook, QString bus, QWidget *parent = nullptr);
    ~F_Emergency() override;

    QTableWidget *table() const { return m_table; }
    QLabel *statusLabel() const { return m_status; }
    // Report...: the logbook's records as a PDF; the dialog asks for the file, this writes it.
    bool writeReport(const QString &path);

    // EmergencyView
    void emergencyStarted() override;
    void emergencyProgress(const QString &text) override;
    void emergencyUnits(const QVector<EmergencyUnitRow> &rows) override;
    void emergencyFinished(const QString &text) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void request(EmergencyTask::Action action);
    void chooseReport();
    QVector<int> selectedUnits() const;
    void setBusy(bool busy);

    ControlPanel &m_control;
    QString m_logbook;
    QString m_bus;
    QTableWidget *m_table;
    QPushButton *m_function;
    QPushButton *m_duration;
    QPushButton *m_stopTest;
    QPushButton *m_collect;
    QPushButton *m_report;
    QPushButton *m_refresh;
    QPushButton *m_stop;
    QLabel *m_status;
};

} // namespace lumenor
