// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/Icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

namespace ombrel {

namespace {

// 24 x 24 outlines; "C" stands for the colour.
const char* outline(IconKind kind) {
    // There is no default case, so a compiler that checks switches over enums can report an
    // IconKind without an outline.
    switch (kind) {
    case IconKind::menu:
        // Straight strokes enclose no area, so this path can do without fill="none".
        return R"(<path d="M4 7h16M4 12h16M4 17h16" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case IconKind::back:
        // SVG fills a path with black unless told otherwise, even an open one; without fill="none"
        // the angle would become a black triangle.
        return R"(<path d="M15 5l-7 7 7 7" fill="none" stroke="C" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case IconKind::forward:
        return R"(<path d="M9 5l7 7-7 7" fill="none" stroke="C" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case IconKind::folder:
        return R"(<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" fill="none" stroke="C" stroke-width="1.8" stroke-linejoin="round"/>)";
    case IconKind::folderOff:
        // The same folder path as above with a stroke across it. The newFolder case repeats it as
        // well, so a change to the shape belongs in all three.
        return R"(<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" fill="none" stroke="C" stroke-width="1.8" stroke-linejoin="round"/><path d="M3 3l18 18" stroke="C" stroke-width="1.8" stroke-linecap="round"/>)";
    case IconKind::newFolder:
        return R"(<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" fill="none" stroke="C" stroke-width="1.8" stroke-linejoin="round"/><path d="M12 10v6M9 13h6" stroke="C" stroke-width="1.8" stroke-linecap="round"/>)";
    case IconKind::wifi:
        return R"(<path d="M2.5 9a14 14 0 0 1 19 0M5.5 12.3a9.5 9.5 0 0 1 13 0M8.6 15.5a5 5 0 0 1 6.8 0" fill="none" stroke="C" stroke-width="1.9" stroke-linecap="round"/><circle cx="12" cy="19" r="1.4" fill="C"/>)";
    case IconKind::phone:
        return R"(<rect x="6.5" y="2.5" width="11" height="19" rx="2" fill="none" stroke="C" stroke-width="1.8"/><path d="M10.5 18.5h3" stroke="C" stroke-width="1.8" stroke-linecap="round"/>)";
    case IconKind::key:
        return R"(<circle cx="7.5" cy="12" r="4" fill="none" stroke="C" stroke-width="2"/><path d="M11.5 12H21M17.5 12v3.5M20.5 12v2.5" stroke="C" stroke-width="2" stroke-linecap="round"/>)";
    case IconKind::checkCircle:
        // The tick is a fixed black, outside the colour replacement, so that it stands out from
        // the disc whatever colour that has.
        return R"(<circle cx="12" cy="12" r="10" fill="C"/><path d="M7.5 12.3l3 3 6-6.3" fill="none" stroke="black" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case IconKind::close:
        return R"(<path d="M6 6l12 12M18 6L6 18" stroke="C" stroke-width="1.6" stroke-linecap="round"/>)";
    case IconKind::checkBoxOn:
        return R"(<rect x="3.5" y="3.5" width="17" height="17" rx="2.5" fill="C"/><path d="M7.5 12.3l3 3 6-6.3" fill="none" stroke="black" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case IconKind::checkBoxOff:
        return R"(<rect x="4" y="4" width="16" height="16" rx="2.5" fill="none" stroke="C" stroke-width="1.8"/>)";
    case IconKind::clear:
        // Like the tick above, the cross stays black on the coloured disc.
        return R"(<circle cx="12" cy="12" r="9.5" fill="C"/><path d="M8.5 8.5l7 7M15.5 8.5l-7 7" stroke="black" stroke-width="2" stroke-linecap="round"/>)";
    case IconKind::minimize:
        return R"(<path d="M5 12h14" stroke="C" stroke-width="1.4"/>)";
    case IconKind::maximize:
        return R"(<rect x="5.5" y="5.5" width="13" height="13" fill="none" stroke="C" stroke-width="1.4"/>)";
    case IconKind::restore:
        // The rear window is drawn as an open path that stops at the front one, so no line shows
        // through the front frame.
        return R"(<rect x="4.5" y="8.5" width="11" height="11" fill="none" stroke="C" stroke-width="1.4"/><path d="M8.5 8.5v-4h11v11h-4" fill="none" stroke="C" stroke-width="1.4"/>)";
    case IconKind::document:
        return R"(<path d="M6 2.8h8l4.5 4.5V20a1.2 1.2 0 0 1-1.2 1.2H6A1.2 1.2 0 0 1 4.8 20V4A1.2 1.2 0 0 1 6 2.8z" fill="none" stroke="C" stroke-width="1.6" stroke-linejoin="round"/><path d="M14 2.8v4.5h4.5M8 12h8M8 15h8M8 18h5" fill="none" stroke="C" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>)";
    case IconKind::arrowBack:
        return R"(<path d="M20 12H5M11 5l-7 7 7 7" fill="none" stroke="C" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case IconKind::exitFullScreen:
        return R"(<path d="M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5" fill="none" stroke="C" stroke-width="1.6" stroke-linejoin="round"/>)";
    case IconKind::home:
        return R"(<path d="M3.5 11L12 4l8.5 7M6 9.5V20h4.5v-5.5h3V20H18V9.5" fill="none" stroke="C" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)";
    case IconKind::photo:
        return R"(<rect x="3" y="4.5" width="18" height="15" rx="2" fill="none" stroke="C" stroke-width="1.8"/><circle cx="8.5" cy="9.5" r="1.8" fill="C"/><path d="M4 18l5.5-5.5 3.5 3.5 2.5-2.5L20 18" fill="none" stroke="C" stroke-width="1.8" stroke-linejoin="round"/>)";
    case IconKind::playCircle:
        // The part-transparent black disc darkens what lies beneath, so the coloured ring and
        // triangle stay readable over a picture.
        return R"(<circle cx="12" cy="12" r="10" fill="black" fill-opacity="0.45" stroke="C" stroke-width="1.6"/><path d="M10 8l6 4-6 4z" fill="C"/>)";
    case IconKind::videocam:
        return R"(<rect x="2.5" y="6.5" width="13" height="11" rx="2" fill="C"/><path d="M16.5 10.5l5-3v9l-5-3z" fill="C"/>)";
    case IconKind::circle:
        return R"(<circle cx="12" cy="12" r="9.5" fill="black" fill-opacity="0.3" stroke="C" stroke-width="1.8"/>)";
    }
    // Reached only by a value outside the enumerators; the SVG then has no shapes and the pixmap
    // stays transparent.
    return "";
}

} // namespace

// Fills the colour into the outline, wraps it in an SVG document and renders that at the display's
// real pixel count. The size is in logical pixels.
QPixmap iconPixmap(IconKind kind, const QColor& color, int size, qreal devicePixelRatio) {
    QByteArray svg = QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)");
    // The quotes are part of the search, so a capital C among path commands would be left alone.
    // HexRgb drops the alpha, which comes back as the painter's opacity below.
    svg += QByteArray(outline(kind)).replace("\"C\"", "\"" + color.name(QColor::HexRgb).toLatin1() + "\"");
    svg += "</svg>";
    // Rounded up so that the picture is never short of pixels: 18 at a ratio of 1.25 is 22.5 and
    // becomes 23.
    const int pixels = qCeil(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    // Applies to the fixed black parts too, so the whole icon fades together.
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    painter.end();
    // Set only after painting, so that the drawing above works in plain device pixels. A pixmap of
    // 27 pixels at a ratio of 1.5 then takes up 18 logical ones.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// Holds the picture at two densities, for example 24 and 48 pixels, both counting as 24 logical
// ones. QIcon chooses between them by the display it paints on.
QIcon icon(IconKind kind, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(iconPixmap(kind, color, size, 1.0));
    result.addPixmap(iconPixmap(kind, color, size, 2.0));
    return result;
}

// Draws in device pixels with each measure a fraction of the diameter, so the picture keeps its
// proportions at every size. The ratio is set last, as in iconPixmap.
QPixmap calculatorIcon(int diameter, qreal devicePixelRatio) {
    const int pixels = qCeil(diameter * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal d = pixels;
    // Runs from the top left corner to the bottom right one, light to dark.
    QLinearGradient badge(0, 0, d, d);
    badge.setColorAt(0, QColor(0x2D, 0xD4, 0xBF));
    badge.setColorAt(1, QColor(0x11, 0x7A, 0x6E));
    // No shape below gets an outline; the brush alone draws it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(badge);
    painter.drawEllipse(QRectF(0, 0, d, d));

    // The calculator: a dark body, a light display and three rows of keys.
    const QRectF body(d * 0.30, d * 0.22, d * 0.40, d * 0.56);
    painter.setBrush(QColor(0x0E, 0x16, 0x20));
    painter.drawRoundedRect(body, d * 0.05, d * 0.05);
    painter.setBrush(QColor(0xE6, 0xED, 0xF3));
    painter.drawRoundedRect(QRectF(body.x() + d * 0.05, body.y() + d * 0.05, body.width() - d * 0.10, d * 0.11),
                            d * 0.015, d * 0.015);
    // Three keys and two gaps fill the body's width less a margin of 0.05 at each side. For d =
    // 100 the keys are 6.4 and the gaps (40 - 10 - 19.2) / 2 = 5.4, so the columns start at 35,
    // 46.8 and 58.6 and end at 65.
    const qreal key = d * 0.064, gap = (body.width() - d * 0.10 - 3 * key) / 2;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The bottom right key takes the badge's lighter teal, the others are grey.
            painter.setBrush(r == 2 && c == 2 ? QColor(0x2D, 0xD4, 0xBF) : QColor(0x93, 0xA4, 0xB4));
            // Rows stand closer than columns, with 0.8 of the gap. For d = 100 they start at 44,
            // 54.72 and 65.44, and the last ends at 71.84, above the body's lower edge at 78.
            painter.drawRoundedRect(QRectF(body.x() + d * 0.05 + c * (key + gap), body.y() + d * 0.22 + r * (key + gap * 0.8),
                                           key, key),
                                    d * 0.012, d * 0.012);
        }
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace ombrel
