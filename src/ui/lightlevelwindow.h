#pragma once
// F_LightLevel: the light level chart of the addressed ballast. The chart is an image that
// the light level poll draws into; Picture1 only shows it, 1:1, so repainting never flickers.
// The window and the poll switch go together: closing the window switches the poll off.

#include <QFrame>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace lumenor {

class LightLevelChart;
class SetupFields;

// The inner area of Picture1: paints the chart image; the two labels sit on it.
class ChartView : public QWidget
{
    Q_OBJECT
public:
    explicit ChartView(const LightLevelChart &chart, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const LightLevelChart &m_chart;
};

class F_LightLevel : public QWidget
{
    Q_OBJECT
public:
    // panel switches the poll off on the close paths.
    F_LightLevel(const LightLevelChart &chart, SetupFields &setup, QWidget *parent = nullptr);

    QLineEdit *rateField() const { return m_rate; }
    QLabel *levelLabel() const { return m_level; }
    ChartView *chartView() const { return m_view; }
    // The chart image has changed.
    void chartChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    SetupFields &m_setup;
    QFrame *m_picture;
    ChartView *m_view;
    QLabel *m_title;
    QLabel *m_level;
    QLineEdit *m_rate;
};

} // namespace lumenor
