#include "indicatorlamp.h"

#include "panel/roles.h"

#include <QPainter>

namespace lumenor {

IndicatorLamp::IndicatorLamp(QWidget *parent) : QFrame(parent), m_colour(colours::LampRest)
{
    // A thin sunken edge keeps a grey lamp visible on the grey window.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void IndicatorLamp::setColour(QRgb colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void IndicatorLamp::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.fillRect(contentsRect(), QColor(m_colour));
    }
    QFrame::paintEvent(event);
}

} // namespace lumenor
