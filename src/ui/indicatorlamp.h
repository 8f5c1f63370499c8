#pragma once
// An indicator lamp: a plain square whose background colour is the indication.

#include <QFrame>
#include <QRgb>

namespace lumenor {

class IndicatorLamp : public QFrame
{
    Q_OBJECT
public:
    explicit IndicatorLamp(QWidget *parent = nullptr);

    void setColour(QRgb colour);
    QRgb colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRgb m_colour;
};

} // namespace lumenor
