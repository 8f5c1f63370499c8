#pragma once
// F_Commissioning: short addresses for new gear, or for every gear, and a flash of a found
// ballast. The buttons only record a request for the main loop; the table and the progress
// text follow the run as the main loop reports it.

#include "scheduler/commissionoperation.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace lumenor {

class ControlPanel;

class F_Commissioning : public QWidget, private CommissionView
{
    Q_OBJECT
public:
    enum Column
    {
        RandomColumn,
        ShortAddressColumn,
        ResultColumn
    };

    explicit F_Commissioning(ControlPanel &control, QWidget *parent = nullptr);
    ~F_Commissioning() override;

    QTableWidget *table() const { return m_table; }
    QLabel *progressLabel() const { return m_progress; }
    // True from a click that asks for a run until the run has ended.
    bool busy() const { return m_busy; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // CommissionView
    void commissionStarted(const CommissionJob &job) override;
    void commissionFinished(const CommissionJob &job, const CommissionReport &report) override;
    void progress(const JobProgress &progress) override;
    void ballastCommissioned(const BallastResult &result) override;

    void request(const CommissionJob &job);
    void confirmReaddressAll();
    void identifySelected();
    int selectedShortAddress() const;
    void updateButtons();

    ControlPanel &m_control;
    QPushButton *m_addressNew;
    QPushButton *m_readdressAll;
    QPushButton *m_stop;
    QPushButton *m_identify;
    QLabel *m_progress;
    QTableWidget *m_table;
    bool m_busy = false;
};

} // namespace lumenor
