#pragma once
// The horizontal slider the main window's power and fade controls are built on. It reports
// three things apart, because the program reacts to each differently:
//   scrolled(position) - the user is dragging the thumb; the value has not changed yet;
//   changed(value)     - the value has changed (dragging reports it once, at the release);
//   clicked()          - the user has finished one interaction with the slider: a mouse
//                        press and release on it (also without any change), or a key or
//                        wheel step that changed its value.
// A slider whose every step writes a setting into the ballasts can refuse the wheel, so
// that scrolling the window past it changes nothing.
// While the thumb is dragged the slider can show a tip text beside the thumb.

#include <QSlider>
#include <QString>

class QLabel;

namespace lumenor {

class Slider : public QSlider
{
    Q_OBJECT
public:
    explicit Slider(QWidget *parent = nullptr);
    ~Slider() override;

    // One arrow key moves the value by this much (a page key or a click on the groove by
    // pageStep()).
    void setArrowStep(int step) { setSingleStep(step); }
    int arrowStep() const { return singleStep(); }

    // The text shown beside the thumb while it is dragged; empty shows nothing.
    void setTipText(const QString &text);
    QString tipText() const { return m_tipText; }
    bool isTipShown() const;
    // Where the thumb is drawn now, in the slider's coordinates.
    QRect thumbRect() const;
    // When off, wheel events pass to the parent and leave the value alone.
    void setWheelSteps(bool on) { m_wheelSteps = on; }

signals:
    void scrolled(int position);
    void changed(int value);
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void noteAction();
    template <typename Step> void stepBy(Step &&step);
    void showTip();
    void hideTip();

    QString m_tipText;
    QLabel *m_tip = nullptr; // a tooltip-like window of its own, created on first use
    bool m_mousePressed = false;
    bool m_stepped = false; // a key or wheel event triggered a slider action
    bool m_wheelSteps = true;
};

} // namespace lumenor
