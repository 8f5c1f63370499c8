#pragma once
// The splash window shown during start-up: one picture, no border, centred, not in the task
// bar. Unlike QSplashScreen it does not go away on a click; start-up decides when it goes.

#include <QPixmap>
#include <QWidget>

namespace lumenor {

class Splash : public QWidget
{
    Q_OBJECT
public:
    explicit Splash(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

// Moves a top-level window so that its frame is centred on its screen.
void centreOnScreen(QWidget &window);

} // namespace lumenor
