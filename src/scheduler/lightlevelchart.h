#pragma once
// The light level chart: a persistent off-screen image of the chart's inner area, on which
// the DALI logarithmic curve and one vertical bar per level are drawn. The window only shows
// the image; nothing clears it during the run, so what is drawn accumulates.
//
// Drawing uses a user coordinate system 254 units wide (x: level 0 at the left inner edge,
// 254 at the right) and 102 units high (y: 0 at the top, 102 at the bottom); the curve point
// of level n is (n, 100 - X(n)). Whatever falls outside the image is clipped.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

namespace lumenor {

// X(n) of the DALI logarithmic dimming curve in percent: X(1) = 0.1, X(254) = 100, a factor
// of 10 every 253/3 levels. Defined for every n, 0 and negative values included.
double lightLevelPercent(int level);
// X(level) rounded to two decimals (halves to even), without trailing zeros, with the
// locale's decimal separator, followed by "%": "3.21%", "0.1%", "100%".
QString lightLevelText(int level);

class LightLevelChart
{
public:
    static constexpr QSize ImageSize{325, 93};
    static constexpr double UnitsWide = 254.0;
    static constexpr double UnitsHigh = 102.0;
    static constexpr int HighestLevel = 254;

    // Colours of the application's palette: button face behind, button text for the pen.
    LightLevelChart();
    LightLevelChart(const QColor &buttonFace, const QColor &buttonText);

    // One polyline from (0, 100) through the curve points of levels 1 to 254.
    void drawCurve();
    // Black bars at x = first to last (both included), each from the bottom edge up to the
    // curve.
    void fillBars(int first, int last);
    // Button-face bars at x = first to last (both included), each from the bottom edge up to
    // one unit below the curve, which stays as it is.
    void eraseBars(int first, int last);

    const QImage &image() const { return m_image; }
    QColor buttonFace() const { return m_buttonFace; }
    QColor penColour() const { return m_pen; }

    // The pixel of a point in user coordinates: the ends of both ranges land on the first
    // and last pixel row and column, so level 254 and the bottom edge are visible.
    static QPoint toPixel(double x, double y);

private:
    QColor m_buttonFace;
    QColor m_pen;
    QImage m_image;
};

} // namespace lumenor
