#include "slider.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace lumenor {

namespace {
constexpr int TipGap = 2; // pixels between the tip and the thumb
}

Slider::Slider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    // The value changes once, when a drag ends; the drag itself only scrolls. So a drag
    // across the whole range is one change and sends one command.
    setTracking(false);
    connect(this, &QSlider::sliderMoved, this, &Slider::scrolled);
    connect(this, &QSlider::valueChanged, this, &Slider::changed);
    connect(this, &QSlider::actionTriggered, this, &Slider::noteAction);
    connect(this, &QSlider::sliderReleased, this, &Slider::hideTip);
}

Slider::~Slider()
{
    delete m_tip;
}

void Slider::setTipText(const QString &text)
{
    m_tipText = text;
    if (isSliderDown())
        showTip();
}

bool Slider::isTipShown() const
{
    return m_tip && m_tip->isVisible();
}

void Slider::noteAction()
{
    if (!m_mousePressed)
        m_stepped = true;
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_mousePressed = true;
    QSlider::mousePressEvent(event);
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class ends the drag first and so sets the final value; the click follows it.
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_mousePressed) {
        m_mousePressed = false;
        emit clicked();
    }
}

template <typename Step> void Slider::stepBy(Step &&step)
{
    // A key or wheel step counts as a click only when it moved the slider: End on a slider
    // already at its end is no change of the setting.
    const int before = value();
    m_stepped = false;
    step();
    const bool moved = m_stepped && value() != before;
    m_stepped = false;
    if (moved)
        emit clicked();
}

void Slider::keyPressEvent(QKeyEvent *event)
{
    stepBy([&] { QSlider::keyPressEvent(event); });
}

void Slider::wheelEvent(QWheelEvent *event)
{
    if (!m_wheelSteps) {
        event->ignore();
        return;
    }
    stepBy([&] { QSlider::wheelEvent(event); });
}

void Slider::hideEvent(QHideEvent *event)
{
    // A hidden slider gets no release; the next press starts afresh.
    m_mousePressed = false;
    hideTip();
    QSlider::hideEvent(event);
}

void Slider::showTip()
{
    if (m_tipText.isEmpty()) {
        hideTip();
        return;
    }
    if (!m_tip) {
        m_tip = new QLabel;
        m_tip->setObjectName(objectName() + QStringLiteral("_Tip"));
        m_tip->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_tip->setForegroundRole(QPalette::ToolTipText);
        m_tip->setBackgroundRole(QPalette::ToolTipBase);
        m_tip->setAutoFillBackground(true);
        m_tip->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_tip->setMargin(1);
    }
    m_tip->setFont(font());
    m_tip->setText(m_tipText);
    m_tip->adjustSize();

    // Centred above the thumb, where it does not hide the groove the thumb is dragged along.
    const QRect thumb = thumbRect();
    const QPoint anchor = mapToGlobal(QPoint(thumb.center().x(), thumb.top()));
    m_tip->move(anchor.x() - m_tip->width() / 2, anchor.y() - m_tip->height() - TipGap);
    m_tip->show();
}

QRect Slider::thumbRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void Slider::hideTip()
{
    if (m_tip)
        m_tip->hide();
}

} // namespace lumenor
