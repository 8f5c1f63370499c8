#pragma once
// Small helpers shared by the windows: the panel font, absolute placement of a control under
// its control name, twips, and the frame of the tool windows.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <utility>

namespace lumenor {

// The layouts were drawn for "MS Sans Serif"; where that family is missing the platform's
// general sans font stands in, at the same point size.
QFont panelFont(qreal pointSize, bool bold = false);

// The default text size of every window.
inline constexpr qreal DefaultPointSize = 8.0;

// Layouts given in twips: 15 twips to a pixel at 96 dots per inch.
constexpr int fromTwips(int twips)
{
    return twips / 15;
}
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return {fromTwips(left), fromTwips(top), fromTwips(width), fromTwips(height)};
}

// Creates a control of kind W on parent, named after its control name and placed at geometry
// (parent coordinates). The extra arguments go first to W's constructor, the parent last.
template <typename W, typename... Args>
W *placeControl(QWidget *parent, const char *name, const QRect &geometry, Args &&...args)
{
    auto *control = new W(std::forward<Args>(args)..., parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

// A secondary window: small title bar with a close box only, fixed client size, not in the
// task bar, no owner, so it never blocks the main window.
void setUpToolWindow(QWidget &window, const char *name, const QString &caption, QSize clientSize);

} // namespace lumenor
