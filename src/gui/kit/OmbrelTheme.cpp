// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/OmbrelTheme.h"

#include "gui/kit/Theme.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace ombrel {

namespace {

// Turns the Palette constants into a QPalette and a style sheet, and installs both on the
// QApplication. Building the theme only makes values and touches no application state; applying it
// sets the style, then the palette, then the sheet. The style is a proxy around Fusion that
// answers the tooltip delay itself and passes other hints on. Widgets meet the sheet through their
// "kind" property, which its selectors match.
class OmbrelStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return 600;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Gives "#rrggbb" for the style sheet: 0xFF2DD4BF becomes "#2dd4bf". The alpha byte is dropped,
// which loses nothing as long as the Palette colours stay opaque.
QString hex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

} // namespace

// The palette and the sheet read the same constants, so a colour changed in Palette changes in
// both. The exceptions are the shades written out in the sheet: the filled button's hover and
// pressed colours, and the outlined and text buttons' hover tint, rgba(45, 212, 191, 20), which is
// the accent 2D D4 BF at alpha 20 of 255. Those must be changed by hand along with the accent.
OmbrelTheme buildOmbrelTheme() {
    OmbrelTheme theme;
    QPalette& p = theme.palette;
    const QColor background = QColor::fromRgba(Palette::background);
    const QColor surface = QColor::fromRgba(Palette::surface);
    const QColor text = QColor::fromRgba(Palette::text);
    const QColor muted = QColor::fromRgba(Palette::muted);
    const QColor accent = QColor::fromRgba(Palette::accent);
    // Without a colour group, setColor writes the active, inactive and disabled groups alike.
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, QColor::fromRgba(Palette::raised));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::BrightText, Qt::black);
    p.setColor(QPalette::Highlight, accent);
    // Black, because the highlight behind this text is the bright accent, on which the light main
    // text would be hard to read.
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::ToolTipBase, QColor::fromRgba(Palette::raised));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::Mid, QColor::fromRgba(Palette::line));
    // These have to follow the calls above that set the same roles for all groups, or the muted
    // disabled colours would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, muted);

    const QString bg = hex(Palette::background), sf = hex(Palette::surface),
                  rs = hex(Palette::raised), ln = hex(Palette::line), tx = hex(Palette::text),
                  mt = hex(Palette::muted), ac = hex(Palette::accent), er = hex(Palette::error);
    // The arguments fill the placeholders by position: %1 background, %2 surface, %3 raised, %4
    // line, %5 text, %6 muted, %7 accent, %8 error. A new colour goes at the end, so that the
    // existing numbers keep their meaning. The plain QWidget rule sets the default colour and font
    // size, and the rules with a "kind" selector win over it by being more specific. Qt matches
    // the property when it polishes a widget, so a "kind" changed later needs a new polish to
    // show.
    theme.styleSheet = QStringLiteral(R"(
QWidget { color: %5; font-size: 14px; }
QToolTip { background: %3; color: %5; border: 1px solid %4; padding: 4px 6px; }
*[kind="page"] { background: %1; }
*[kind="appBar"] { background: %2; }
*[kind="appBarTitle"] { color: %5; font-size: 20px; font-weight: 600; }
*[kind="muted"] { color: %6; }
*[kind="error"] { color: %8; }
*[kind="divider"] { background: %4; min-height: 1px; max-height: 1px; margin: 1px 0; }
*[kind="card"] { background: %3; border-radius: 14px; }
*[kind="dialog"] { background: %2; border-radius: 20px; }
*[kind="dialogTitle"] { color: %5; font-size: 19px; font-weight: 600; }
*[kind="dialogContent"] { color: %6; font-size: 15px; }
*[kind="snackBar"] { background: %3; border-radius: 12px; }
QPushButton[kind="filled"] {
    background: %7; color: black; border: none; border-radius: 12px;
    padding: 12px 18px; font-size: 15px; font-weight: 600;
}
QPushButton[kind="filled"]:hover { background: #5EE0D0; }
QPushButton[kind="filled"]:pressed { background: #26B5A3; }
QPushButton[kind="outlined"] {
    background: transparent; color: %7; border: 1px solid %4; border-radius: 12px;
    padding: 12px 18px; font-size: 15px; font-weight: 600;
}
QPushButton[kind="outlined"]:hover, QPushButton[kind="text"]:hover { background: rgba(45, 212, 191, 20); }
QPushButton[kind="text"] {
    background: transparent; color: %7; border: none; border-radius: 12px; padding: 8px 12px;
    font-size: 15px; font-weight: 600;
}
QPushButton[kind="icon"], QToolButton[kind="icon"] {
    background: transparent; border: none; border-radius: 20px; padding: 8px;
}
QPushButton[kind="icon"]:hover, QToolButton[kind="icon"]:hover { background: rgba(255, 255, 255, 20); }
QLineEdit {
    background: %1; color: %5; border: 1px solid %4; border-radius: 8px; padding: 8px 10px;
    selection-background-color: %7; selection-color: black;
}
QLineEdit:focus { border-color: %7; }
QProgressBar { background: %4; border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: %7; border-radius: 2px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: %4; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QMenu { background: %2; border: 1px solid %4; padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 6px; }
QMenu::item:selected { background: %3; }
)")
                           .arg(bg, sf, rs, ln, tx, mt, ac, er);
    return theme;
}

void applyOmbrelTheme(QApplication& app) {
    // The application takes ownership of the proxy style, and the proxy takes ownership of the
    // Fusion style inside it, so neither is deleted here.
    app.setStyle(new OmbrelStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    const OmbrelTheme theme = buildOmbrelTheme();
    app.setPalette(theme.palette);
    app.setStyleSheet(theme.styleSheet);
}

} // namespace ombrel
