#pragma once
// The program's pictures, drawn at run time so they need no image files: a lamp with its
// light, and the product name.

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace lumenor::artwork {

inline constexpr QSize SmallLogoSize{73, 34};
inline constexpr QSize LargeLogoSize{73, 70};
inline constexpr QSize SplashSize{455, 417};
inline constexpr QSize AboutPictureSize{44, 42};

QPixmap smallLogo();    // Picture1 of the main window
QPixmap largeLogo();    // Picture2 of the main window
QPixmap splashImage();  // the whole splash window
QPixmap aboutPicture(); // picIcon of the About box
// 32 x 32 and 16 x 16 pixels, in the 16 standard colours.
QIcon applicationIcon();

} // namespace lumenor::artwork
