#include "lightlevelchart.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace lumenor {

namespace {
constexpr double CurveBase = 100.0; // y of a curve point is CurveBase - X(n)

// Lines one pixel wide, solid, without antialiasing: a bar covers exactly its column.
void preparePainter(QPainter &painter, const QColor &colour)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap));
}
} // namespace

double lightLevelPercent(int level)
{
    return std::pow(10.0, 3.0 * (level - 1) / 253.0 - 1.0);
}

QString lightLevelText(int level)
{
    // nearbyint rounds halves to even in the default rounding mode; the shortest form of the
    // rounded hundredths then drops trailing zeros by itself.
    const double hundredths = std::nearbyint(lightLevelPercent(level) * 100.0);
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(hundredths / 100.0, 'f', QLocale::FloatingPointShortest) +
           QLatin1Char('%');
}

LightLevelChart::LightLevelChart()
    : LightLevelChart(QGuiApplication::palette().color(QPalette::Button),
                      QGuiApplication::palette().color(QPalette::ButtonText))
{
}

LightLevelChart::LightLevelChart(const QColor &buttonFace, const QColor &buttonText)
    : m_buttonFace(buttonFace), m_pen(buttonText), m_image(ImageSize, QImage::Format_RGB32)
{
    m_image.fill(m_buttonFace);
}

QPoint LightLevelChart::toPixel(double x, double y)
{
    const double px = x * (ImageSize.width() - 1) / UnitsWide;
    const double py = y * (ImageSize.height() - 1) / UnitsHigh;
    return QPoint(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
}

void LightLevelChart::drawCurve()
{
    QPolygon curve;
    curve.reserve(HighestLevel + 1);
    curve << toPixel(0, CurveBase);
    for (int n = 1; n <= HighestLevel; ++n)
        curve << toPixel(n, CurveBase - lightLevelPercent(n));
    QPainter painter(&m_image);
    preparePainter(painter, m_pen);
    painter.drawPolyline(curve);
}

void LightLevelChart::fillBars(int first, int last)
{
    QPainter painter(&m_image);
    preparePainter(painter, QColor(Qt::black));
    for (int n = first; n <= last; ++n)
        painter.drawLine(toPixel(n, UnitsHigh), toPixel(n, CurveBase - lightLevelPercent(n)));
}

void LightLevelChart::eraseBars(int first, int last)
{
    QPainter painter(&m_image);
    preparePainter(painter, m_buttonFace);
    for (int n = first; n <= last; ++n) {
        const double x = lightLevelPercent(n);
        QPoint top = toPixel(n, CurveBase + 1.0 - x);
        // A unit is less than a pixel high, so one unit below the curve can round onto the
        // curve's own row; the erase then stops a row below it, so the curve stays whole.
        top.setY(std::max(top.y(), toPixel(n, CurveBase - x).y() + 1));
        const QPoint bottom = toPixel(n, UnitsHigh);
        if (top.y() <= bottom.y())
            painter.drawLine(bottom, top);
    }
}

} // namespace lumenor
