// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ombrel {

// The zoom and turn of the page being handled, shared by the viewer's pages: scale
// relative to "contained" (1 = the whole picture visible), the picture centre's offset
// from the page centre in logical pixels, and a gesture's free turn in radians.
class ZoomTurnController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    double scale() const { return _scale; }
    QPointF position() const { return _position; }
    double rotation() const { return _rotation; }

    void set(double scale, QPointF position);
    void setRotation(double radians);
    // Back to the start: contained, centred, not turned.
    void reset();

signals:
    void changed();

private:
    double _scale = 1.0;
    QPointF _position;
    double _rotation = 0.0;
};

// Shows one picture centred on a black page, turned by whole quarter turns, then
// zoomed, moved and freely turned by a controller; a 48 x 48 progress ring while it
// has no picture to show. Pure view: the viewer handles the pointer.
class PictureView : public QWidget {
    Q_OBJECT
public:
    // The largest zoom: this many times "covered" (the picture filling the page).
    static constexpr double kMaxCoveredFactor = 23.0;

    explicit PictureView(QWidget* parent = nullptr);

    // Without a picture the ring turns, unless `ring` is off (bytes that are no picture).
    void setImage(QImage image);
    void showRing(bool on);
    const QImage& image() const { return _image; }
    bool ringShown() const { return _ring; }
    // Degrees, a multiple of 90.
    void setQuarterTurns(int degrees);
    int quarterTurns() const { return _turnDegrees; }
    // Null: the start state (a page that is not the one being handled).
    void setController(ZoomTurnController* controller);

    // The controller scale that makes the picture fill the page, and the largest one.
    double coveredScale() const;
    double maxScale() const { return kMaxCoveredFactor * coveredScale(); }
    // Scales by `factor` about a point of the page, within contained .. maxScale.
    void zoomAbout(double factor, QPointF anchor);
    // Moves the zoomed picture, never past its edges.
    void panBy(QPointF delta);
    // The picture's rectangle on the page as drawn (ignoring a gesture's free turn).
    QRectF shownRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The picture's size once turned by the quarter turns, in logical pixels of the
    // decoded picture.
    QSizeF turnedSize() const;
    double containedFactor() const; // image pixels → page pixels at scale 1
    QPointF clampedPosition(double scale, QPointF position) const;
    void updateRing();

    QImage _image;
    QImage _fitted; // _image turned and scaled to the page at rest
    int _fittedTurn = 0;
    int _turnDegrees = 0;
    bool _ring = true;
    QPointer<ZoomTurnController> _controller;
    QTimer _spin;
    int _spinStep = 0;
};

} // namespace ombrel
