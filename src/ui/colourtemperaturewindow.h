#pragma once
// F_ColourTemperature: the colour temperature of the main window's target, in kelvin. Opening
// the window and releasing its slider only set a request for the main loop; what the loop
// read (the target's limits as the slider's bounds, the actual Tc, or why the slider is off)
// comes back through the view.

#include "scheduler/colourtemperatureoperation.h"

#include <QWidget>

class QLabel;

namespace lumenor {

class ControlPanel;
class Slider;

class F_ColourTemperature : public QWidget, public ColourTemperatureView
{
    Q_OBJECT
public:
    explicit F_ColourTemperature(ControlPanel &control, QWidget *parent = nullptr);
    ~F_ColourTemperature() override;

    Slider *slider() const { return m_slider; }
    QLabel *actualLabel() const { return m_actual; }
    QLabel *reasonLabel() const { return m_reason; }

    // ColourTemperatureView
    void colourTemperatureRead(const TcWindowState &state) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    ControlPanel &m_control;
    Slider *m_slider;
    QLabel *m_warmest;
    QLabel *m_coolest;
    QLabel *m_actual;
    QLabel *m_reason;
};

} // namespace lumenor
